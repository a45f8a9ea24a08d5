// The scopes the palette offers where it opens, and the operators from: and in: over the rooms.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "search/search_scopes.h"

namespace tolvek {
namespace {

// Studio (a group) with its channels "design" and "Geral Dois", a direct room with Ana, and an
// orphan group room "Loose" without channels.
struct World {
  RoomMap rooms;
  // Channels belong to the group through their parent id and their room type. The direct rooms
  // have no name, so they can be told apart by their members alone.
  World() {
    auto studio = add("!studio:h", "Studio");
    member(*studio, "@me:h", "Me", "me");
    member(*studio, "@bob:h", "Roberto", "bob");
    auto design = add("!design:h", "design");
    design->roomType = "zentor.channel";
    design->parent = "!studio:h";
    member(*design, "@cy:h", "Cy Twombly", "cy");
    // The name begins with "Geral" on purpose of the lookup tests: a search for the channel
    // "geral" must compare whole names and not stop here.
    auto second = add("!second:h", "Geral Dois");
    second->roomType = "zentor.channel";
    second->parent = "!studio:h";
    auto dm = add("!dm:h", std::nullopt);
    dm->isDirect = true;
    member(*dm, "@me:h", "Me", "me");
    member(*dm, "@ana:h", "Ana", "ana.s");
    // A second person called Cy Twombly, with another id than the one in the design channel, so
    // that the same name has to resolve differently in each scope.
    auto other = add("!dm2:h", std::nullopt);
    other->isDirect = true;
    member(*other, "@me:h", "Me", "me");
    member(*other, "@cy2:h", "Cy Twombly", "cy2");
    add("!loose:h", "Loose");
  }
  // The map and the caller share the room, so what the constructor sets on the returned pointer
  // afterwards shows up in the map too.
  std::shared_ptr<Room> add(const std::string& id, std::optional<std::string> name) {
    auto r = std::make_shared<Room>(id);
    r->name = std::move(name);
    r->membership = Membership::join;
    rooms.put(id, r);
    return r;
  }
  // The id serves as the map key and as the member's own id, and the two have to agree.
  static void member(Room& room, const std::string& id, const std::string& name, const std::string& username) {
    room.members.put(id, Member(Membership::join, id, MemberInit{.displayName = name, .username = username}));
  }
  // The result of the lookup is dereferenced unchecked, so the id must be one added by the
  // constructor.
  std::shared_ptr<Room> room(const std::string& id) { return *rooms.find(id); }
};

// Puts the global language back when the scope ends, also when a failed assertion or an exception
// leaves the test early.
struct LocaleGuard {
  AppLocale saved = L10n::choice;
  ~LocaleGuard() { L10n::choice = saved; }
};

std::vector<std::string> labels(const std::vector<SearchScope>& scopes) {
  std::vector<std::string> out;
  for (const auto& s : scopes) out.push_back(s.label);
  return out;
}

TEST(SearchScopes, FollowWhereThePaletteOpensInBothLanguages) {
  LocaleGuard guard;
  World w;
  struct Case {
    std::string name;
    SearchContext context;
    std::vector<std::string> pt, en;
    std::vector<SearchScopeKind> kinds;
  };
  // The narrower scopes come before the direct messages, which close each list. A channel offers
  // its group and itself, while the group's own room offers the group without a separate room
  // entry. Where a name is not known, a general label stands in for it.
  const std::vector<Case> cases = {
      {"channel of a group",
       {.room = w.room("!design:h"), .groupId = "!studio:h", .groupName = "Studio", .channelName = "design"},
       {"Studio", "#design", "Conversas diretas"},
       {"Studio", "#design", "Direct messages"},
       {SearchScopeKind::group, SearchScopeKind::room, SearchScopeKind::dms}},
      {"group room whose group name is unknown",
       {.room = w.room("!studio:h"), .groupId = "!studio:h"},
       {"Este grupo", "Conversas diretas"},
       {"This group", "Direct messages"},
       {SearchScopeKind::group, SearchScopeKind::dms}},
      {"room outside groups",
       {.room = w.room("!loose:h")},
       {"Esta conversa", "Conversas diretas"},
       {"This conversation", "Direct messages"},
       {SearchScopeKind::room, SearchScopeKind::dms}},
      {"direct conversation with Ana",
       {.room = w.room("!dm:h"), .dmName = "Ana"},
       {"Ana", "Conversas diretas"},
       {"Ana", "Direct messages"},
       {SearchScopeKind::room, SearchScopeKind::dms}},
      {"community, name not loaded",
       {.communitySlug = "trails"},
       {"Esta comunidade", "Conversas diretas"},
       {"This community", "Direct messages"},
       {SearchScopeKind::community, SearchScopeKind::dms}},
      {"community with its name",
       {.communitySlug = "trails", .communityName = "Trilhas"},
       {"Trilhas", "Conversas diretas"},
       {"Trilhas", "Direct messages"},
       {SearchScopeKind::community, SearchScopeKind::dms}},
      {"nothing open", {}, {"Conversas diretas"}, {"Direct messages"}, {SearchScopeKind::dms}},
  };
  for (const Case& c : cases) {
    // The labels are made in the language set at the time of the call, so it is switched before
    // each one.
    L10n::choice = AppLocale::pt;
    const auto pt = scopesFor(c.context);
    EXPECT_EQ(labels(pt), c.pt) << c.name;
    L10n::choice = AppLocale::en;
    const auto en = scopesFor(c.context);
    EXPECT_EQ(labels(en), c.en) << c.name;
    std::vector<SearchScopeKind> kinds;
    for (const auto& s : en) kinds.push_back(s.kind);
    EXPECT_EQ(kinds, c.kinds) << c.name;
    // The direct messages, last in the list, have no id, since they stand for a set of rooms and
    // not for one.
    EXPECT_FALSE(en.back().id) << c.name;
  }
  // What remains to be checked are the ids: a group's and a room's scope carry a room id, a
  // community's carries its slug.
  const auto inChannel = scopesFor(cases[0].context);
  EXPECT_EQ(inChannel[0].id, "!studio:h");
  EXPECT_EQ(inChannel[1].id, "!design:h");
  EXPECT_EQ(scopesFor(cases[5].context)[0].id, "trails");
}

TEST(SearchScopes, FromResolvesOverTheScopesMembersWithoutCase) {
  World w;
  // The labels are left empty because the lookups below go by kind and id.
  const SearchScope group{SearchScopeKind::group, "!studio:h", ""};
  const SearchScope design{SearchScopeKind::room, "!design:h", ""};
  const SearchScope dms{SearchScopeKind::dms, std::nullopt, ""};
  const SearchScope community{SearchScopeKind::community, "trails", ""};
  struct Case {
    SearchScope scope;
    std::string value;
    std::optional<std::string> want;
  };
  // Without a colon, a leading @ is dropped and the rest is compared with user names and display
  // names. With a colon the value is taken as a full id, and a missing @ is added: "zed:h" gives
  // "@zed:h" although no such member exists.
  const std::vector<Case> cases = {
      {group, "@BOB", "@bob:h"},             // user name
      {group, "roberto", "@bob:h"},          // display name
      {group, "cy twombly", "@cy:h"},        // a channel's member counts for the group
      {design, "bob", std::nullopt},         // the channel alone does not hold Bob
      {dms, "ANA.S", "@ana:h"},
      {dms, "cy twombly", "@cy2:h"},         // the same name resolves within the scope
      {dms, "bob", std::nullopt},
      {community, "ana", std::nullopt},      // only full ids in a community
      {community, "@Zed:Elsewhere", "@Zed:Elsewhere"},
      {group, "zed:h", "@zed:h"},            // a colon means a full id, case kept, nobody looked up
  };
  for (const Case& c : cases) EXPECT_EQ(resolveSearchSender(w.rooms, c.scope, c.value), c.want) << c.value;
}

TEST(SearchScopes, InResolvesChannelsOfTheGroupAndTheGeneralChannel) {
  World w;
  struct Case {
    SearchScope scope;
    std::string value;
    std::optional<std::string> want;
  };
  // The channel is the scope, yet its siblings are found as well: the lookup climbs to the parent
  // group and searches that group's channels.
  const SearchScope channel{SearchScopeKind::room, "!design:h", ""};
  // "geral" gives the group's own room and not "Geral Dois". In a direct room, or across the
  // direct messages, there is no group to look in, so even a channel name that exists elsewhere
  // finds nothing.
  const std::vector<Case> cases = {
      {channel, "DESIGN", "!design:h"},
      {channel, "geral dois", "!second:h"},
      {channel, "geral", "!studio:h"},  // the group's general channel is its own room
      {{SearchScopeKind::group, "!studio:h", ""}, "design", "!design:h"},
      {channel, "nope", std::nullopt},
      {{SearchScopeKind::room, "!dm:h", ""}, "geral", std::nullopt},
      {{SearchScopeKind::dms, std::nullopt, ""}, "design", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveSearchChannel(w.rooms, c.scope, c.value), c.want) << c.value;
}

TEST(SearchScopes, RoomLabelsOfResults) {
  World w;
  EXPECT_EQ(searchRoomLabel(w.rooms, "!design:h", "@me:h"), "#design");
  // A group's own room goes by the name of its general channel, not by its room name "Studio".
  EXPECT_EQ(searchRoomLabel(w.rooms, "!studio:h", "@me:h"), "#geral");
  // The room has no name, so the label comes from the member who is not the given user: of Me and
  // Ana, Ana remains.
  EXPECT_EQ(searchRoomLabel(w.rooms, "!dm:h", "@me:h"), "Ana");
  // A result may point to a room that the map does not hold; its label is empty and the call does
  // not fail.
  EXPECT_EQ(searchRoomLabel(w.rooms, "!unknown:h", "@me:h"), "");
}

}  // namespace
}  // namespace tolvek
