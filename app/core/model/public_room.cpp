/*
 * Reads one room directory entry and picks the name to show for it. Only the room id is required;
 * other text fields and the member count may be absent or null, but a wrong type throws.
 */
#include "core/model/public_room.h"

#include <cmath>

#include "base/text.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {
std::optional<std::string> publicRoomText(const Json& entry, std::string_view key) {
  const Json* f = field(entry, key);
  if (!f || f->is_null()) return std::nullopt;
  if (auto s = asString(*f)) return s;
  throw FormatError("sala pública com \"" + std::string(key) + "\" que não é texto");
}
}  // namespace

PublicRoom PublicRoom::fromJson(const Json& entry) {
  PublicRoom r;
  // A missing id and one that is not a string both arrive here as none.
  auto id = optString(entry, "room_id");
  if (!id) throw FormatError("sala pública sem \"room_id\"");
  r.roomId = std::move(*id);
  r.name = publicRoomText(entry, "name");
  r.topic = publicRoomText(entry, "topic");
  r.avatarUrl = publicRoomText(entry, "avatar_url");
  if (const Json* n = field(entry, "num_joined_members"); n && !n->is_null()) {
    if (auto i = asTruncatedInt(*n)) {
      r.joinedMembers = *i;
    } else {
      throw FormatError("sala pública com \"num_joined_members\" que não é número");
    }
  }
  // Unlike the fields above, a brand that is not an object is ignored and the room is kept.
  if (const Json* b = field(entry, "zentor.group.brand"); b && b->is_object()) r.brand = GroupBrand::fromJson(*b);
  return r;
}

std::string PublicRoom::displayName() const {
  if (name) {
    // A name of spaces only is treated like a missing one.
    std::string t = trimmed(*name);
    if (!t.empty()) return t;
  }
  return tr("Sala vazia", "Empty conversation");
}

}  // namespace tolvek
