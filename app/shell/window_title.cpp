/*
 * Works out the title, avatar and id of the place on screen. A shown room wins over the section;
 * without one the section decides, and a group or community that cannot be looked up gives the
 * section's general title. Fields that do not apply keep their defaults.
 */
#include "shell/window_title.h"

#include "communities/communities.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "shell/nav.h"

namespace tolvek {

namespace {

WindowTitle ofRoom(const TolvekClient& client, const Room& room) {
  const std::string me = client.myUserId();
  // A channel stands for its group; a channel whose group is unknown stands for itself.
  const Room* place = &room;
  // Declared outside the if because it keeps the group alive while place points at it.
  std::shared_ptr<Room> parent;
  if (room.isChannel() && room.parent) {
    parent = client.room(*room.parent);
    if (parent) place = parent.get();
  }
  WindowTitle t;
  t.text = place->displayName(me);
  if (place->isDirect) {
    if (const Member* other = place->other(me)) t.userId = other->userId;
  } else {
    // Taken from room, not place: for a channel with a known group, the text names the group and
    // the subtitle the channel.
    const std::string channel = TolvekClient::channelName(room);
    if (!channel.empty()) t.subtitle = channel;
  }
  t.avatar = TitleAvatar{TitleAvatar::Kind::room, place->id};
  // A direct room goes by the other member's user id, or by its own id when no other member is
  // found; the avatar uses the room id either way.
  t.id = t.userId ? *t.userId : place->id;
  return t;
}

}  // namespace

WindowTitle windowTitleFor(const TolvekClient& client, const Nav& nav, const Room* room,
                           const Communities* communities) {
  if (room) return ofRoom(client, *room);
  WindowTitle t;
  switch (nav.section()) {
    case Nav::kGroups: {
      std::shared_ptr<Room> group = nav.group() ? client.room(*nav.group()) : nullptr;
      if (group) {
        t.text = group->displayName(client.myUserId());
        t.avatar = TitleAvatar{TitleAvatar::Kind::room, group->id};
        t.id = group->id;
      } else {
        t.text = tr("Explorar grupos", "Explore groups");
      }
      return t;
    }
    case Nav::kCommunities: {
      if (nav.view() == CommunityView::inbox) {
        t.text = tr("Respostas", "Replies");
        return t;
      }
      // The slug and the pointer are tested before loaded uses them. A community that is not
      // loaded falls through to the general title.
      if (nav.view() != CommunityView::home && nav.slug() && communities) {
        if (auto c = communities->loaded(*nav.slug())) {
          t.text = c->name;
          t.avatar = TitleAvatar{TitleAvatar::Kind::community, c->slug};
          // The prefix sets this apart from the bare room and user ids used elsewhere: slug
          // "music" gives "c:music".
          t.id = "c:" + *nav.slug();
          return t;
        }
      }
      t.text = tr("Comunidades", "Communities");
      return t;
    }
    default:
      t.text = tr("Início", "Home");
      return t;
  }
}

}  // namespace tolvek
