/*
 * Reads, writes and rearranges the channel tree of a group. Reading skips single items of the
 * wrong type but throws when a whole list has the wrong type, and it ensures that the group's own
 * id has a place and a name. The move functions and reconciled edit a copy and return it, so a
 * caller that ignores the result changes nothing.
 */
#include "core/model/group_structure.h"

#include <algorithm>
#include <unordered_set>

namespace tolvek {

namespace {
constexpr std::string_view kGeneralChannelName = "geral";

// The string items of a list key; absent or null gives none; any other non-array is malformed.
std::vector<std::string> structureIdList(const Json& v, std::string_view key) {
  std::vector<std::string> out;
  const Json* f = field(v, key);
  if (!f || f->is_null()) return out;
  const auto* a = f->if_array();
  if (!a) throw FormatError("estrutura do grupo: \"" + std::string(key) + "\" não é lista");
  out.reserve(a->size());
  for (const auto& e : *a)
    if (const auto* s = e.if_string()) out.emplace_back(s->data(), s->size());
  return out;
}

// Later duplicates of the id stay in the list; an absent id leaves it unchanged.
void structureEraseFirst(std::vector<std::string>& list, const std::string& id) {
  if (auto it = std::find(list.begin(), list.end(), id); it != list.end()) list.erase(it);
}

// The negative test must precede the cast: -1 as size_t is huge and would land at the end instead
// of the start. The upper limit is size itself, meaning append, so index 9 in a list of 3 gives 3.
size_t structureClamp(int index, size_t size) {
  if (index < 0) return 0;
  return std::min(static_cast<size_t>(index), size);
}
}  // namespace

std::optional<GroupCategory> GroupCategory::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = optString(value, "id");
  // Returning none lets the caller drop this one category and keep the others, while a malformed
  // channel list below still throws.
  if (!id || id->empty()) return std::nullopt;
  GroupCategory c;
  c.id = std::move(*id);
  c.name = optString(value, "name").value_or("");
  c.channels = structureIdList(value, "channels");
  return c;
}

Json GroupCategory::toJson() const {
  JsonObject o;
  o["id"] = id;
  o["name"] = name;
  o["channels"] = jsonStrings(channels);
  return o;
}

GroupStructure::GroupStructure(std::string groupId, std::optional<std::vector<std::string>> r,
                               std::optional<std::vector<GroupCategory>> cats, std::optional<Names> n)
    : id(std::move(groupId)) {
  // Reads id because groupId has already been moved from. Defaults apply only to an argument not
  // given; an empty list that was given stays empty.
  root = r ? std::move(*r) : std::vector<std::string>{id};
  if (cats) categories = std::move(*cats);
  names = n ? std::move(*n) : Names{{id, std::string(kGeneralChannelName)}};
}

GroupStructure GroupStructure::fromJson(std::string groupId, const Json& json) {
  std::vector<std::string> root = structureIdList(json, "root");
  std::vector<GroupCategory> cats;
  if (const Json* f = field(json, "categories"); f && !f->is_null()) {
    const auto* a = f->if_array();
    if (!a) throw FormatError("estrutura do grupo: \"categories\" não é lista");
    for (const auto& e : *a)
      if (auto c = GroupCategory::fromJson(e)) cats.push_back(std::move(*c));
  }
  Names names;
  if (const auto* o = optObject(json, "names")) {
    for (const auto& kv : *o)
      if (const auto* s = kv.value().if_string())
        names.emplace_back(std::string(kv.key().data(), kv.key().size()), std::string(s->data(), s->size()));
  }
  GroupStructure g(std::move(groupId), std::move(root), std::move(cats), std::move(names));
  // Parsed lists are passed even when empty, so the constructor defaults do not apply and the
  // general channel is added here. For group a with root [b], the root becomes [a, b] and a gets
  // the default name.
  if (!g.contains(g.id)) g.root.insert(g.root.begin(), g.id);
  if (!g.nameOf(g.id)) g.names.emplace_back(g.id, std::string(kGeneralChannelName));
  return g;
}

Json GroupStructure::toJson() const {
  JsonObject o;
  o["root"] = jsonStrings(root);
  JsonArray cats;
  for (const auto& c : categories) cats.push_back(c.toJson());
  o["categories"] = std::move(cats);
  JsonObject n;
  for (const auto& [k, v] : names) n[k] = v;
  o["names"] = std::move(n);
  return o;
}

// The pointer leads into names and is valid only until that list changes.
const std::string* GroupStructure::nameOf(std::string_view roomId) const {
  for (const auto& [k, v] : names)
    if (k == roomId) return &v;
  return nullptr;
}

std::string GroupStructure::generalName() const {
  const std::string* n = nameOf(id);
  return n ? *n : std::string(kGeneralChannelName);
}

bool GroupStructure::contains(std::string_view channelId) const {
  if (std::find(root.begin(), root.end(), channelId) != root.end()) return true;
  for (const auto& c : categories)
    if (std::find(c.channels.begin(), c.channels.end(), channelId) != c.channels.end()) return true;
  return false;
}

const GroupCategory* GroupStructure::category(std::string_view categoryId) const {
  for (const auto& c : categories)
    if (c.id == categoryId) return &c;
  return nullptr;
}

GroupStructure GroupStructure::moveChannel(const std::string& channelId, int index,
                                           const std::optional<std::string>& categoryId) const {
  GroupStructure g = copy();
  structureEraseFirst(g.root, channelId);
  for (auto& c : g.categories) structureEraseFirst(c.channels, channelId);
  // Root stays the target when the category is unknown. The pointer into g.categories holds
  // because no category is added or removed before the insert.
  std::vector<std::string>* target = &g.root;
  if (categoryId) {
    for (auto& c : g.categories)
      if (c.id == *categoryId) {
        target = &c.channels;
        break;
      }
  }
  // The index counts positions after the removal above: moving a to 2 in [a, b, c] first leaves
  // [b, c], then gives [b, c, a].
  target->insert(target->begin() + static_cast<std::ptrdiff_t>(structureClamp(index, target->size())), channelId);
  return g;
}

GroupStructure GroupStructure::moveCategory(const std::string& categoryId, int index) const {
  GroupStructure g = copy();
  auto it = std::find_if(g.categories.begin(), g.categories.end(),
                         [&](const GroupCategory& c) { return c.id == categoryId; });
  if (it == g.categories.end()) return g;
  // Taken out before the erase, which destroys the element; the index is then clamped to the
  // shortened list.
  GroupCategory moved = std::move(*it);
  g.categories.erase(it);
  g.categories.insert(g.categories.begin() + static_cast<std::ptrdiff_t>(structureClamp(index, g.categories.size())),
                      std::move(moved));
  return g;
}

// With group g, root [g, x], a category holding [a] and the ids [a, b], x is removed and b
// appended, giving root [g, b] and the category unchanged. A category left without channels is
// kept.
GroupStructure GroupStructure::reconciled(const std::vector<std::string>& channelIds) const {
  // The vector keeps the caller's order for appending missing channels, while the set answers
  // membership and filters duplicates.
  std::vector<std::string> valid;
  std::unordered_set<std::string> validSet;
  for (const auto& c : channelIds)
    if (validSet.insert(c).second) valid.push_back(c);
  // The group's own id always counts as valid, so its general channel cannot be filtered out.
  if (validSet.insert(id).second) valid.push_back(id);
  GroupStructure g = copy();
  auto keep = [&](std::vector<std::string>& list) {
    std::erase_if(list, [&](const std::string& c) { return !validSet.count(c); });
  };
  keep(g.root);
  for (auto& c : g.categories) keep(c.channels);
  // contains looks in the root and all categories, so a channel already placed keeps its position.
  for (const auto& c : valid)
    if (!g.contains(c)) g.root.push_back(c);
  return g;
}

// Weaker than operator==, so renaming a category does not count as a change of order.
bool GroupStructure::sameOrder(const GroupStructure& other) const {
  if (root != other.root || categories.size() != other.categories.size()) return false;
  for (size_t i = 0; i < categories.size(); ++i) {
    if (categories[i].id != other.categories[i].id || categories[i].channels != other.categories[i].channels)
      return false;
  }
  return true;
}

}  // namespace tolvek
