// One entry of the public room directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "core/model/group_brand.h"

namespace tolvek {

struct PublicRoom {
  std::string roomId{};
  std::optional<std::string> name{};
  std::optional<std::string> topic{};
  std::optional<std::string> avatarUrl{};
  int64_t joinedMembers = 0;
  std::optional<GroupBrand> brand{};

  // One object of the directory's "chunk". Throws FormatError for a missing or non-string
  // "room_id", a non-string "name", "topic" or "avatar_url", or a non-number member count.
  static PublicRoom fromJson(const Json& entry);
  // The trimmed name, or the empty-conversation text of the current language.
  std::string displayName() const;

  bool operator==(const PublicRoom&) const = default;
};

}  // namespace tolvek
