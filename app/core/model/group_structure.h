// The channel tree of a group: channels shown at the top level, categories with their channels,
// and the name overrides of which only the general channel's (the group room itself) is read.
// A tree is a value: reordering works on a copy.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace tolvek {

struct GroupCategory {
  std::string id{};  // never empty
  std::string name{};
  std::vector<std::string> channels{};

  // None unless value is an object with a non-empty string "id". Throws FormatError when
  // "channels" is present and neither null nor an array.
  static std::optional<GroupCategory> fromJson(const Json& value);
  Json toJson() const;
  GroupCategory copy() const { return *this; }

  bool operator==(const GroupCategory&) const = default;
};

struct GroupStructure {
  using Names = std::vector<std::pair<std::string, std::string>>;  // insertion-ordered

  std::string id;
  std::vector<std::string> root;
  std::vector<GroupCategory> categories;
  Names names;

  // A tree with the constructor defaults: root [groupId], no categories, names {groupId: "geral"}.
  explicit GroupStructure(std::string groupId, std::optional<std::vector<std::string>> root = std::nullopt,
                          std::optional<std::vector<GroupCategory>> categories = std::nullopt,
                          std::optional<Names> names = std::nullopt);

  // Reads a zentor.channels content or the cached form. Throws FormatError when "root",
  // "categories" or a category's "channels" is present and neither null nor an array.
  static GroupStructure fromJson(std::string groupId, const Json& json);
  static GroupStructure implicit(std::string groupId) { return GroupStructure(std::move(groupId)); }
  Json toJson() const;

  // names[id], or "geral".
  std::string generalName() const;
  const std::string* nameOf(std::string_view roomId) const;
  bool contains(std::string_view channelId) const;
  const GroupCategory* category(std::string_view categoryId) const;
  GroupStructure copy() const { return *this; }

  // The channel moved to index of the category (or of root when the category is not given or
  // unknown), its first occurrence removed from every list before.
  GroupStructure moveChannel(const std::string& channelId, int index,
                             const std::optional<std::string>& categoryId = std::nullopt) const;
  GroupStructure moveCategory(const std::string& categoryId, int index) const;
  // Limited to the given channels (plus the group itself) and completed with the ones missing.
  GroupStructure reconciled(const std::vector<std::string>& channelIds) const;
  // Same ids in the same places (category names and names map not compared).
  bool sameOrder(const GroupStructure& other) const;

  bool operator==(const GroupStructure&) const = default;
};

}  // namespace tolvek
