// The sidebar's direct conversations against the fake homeserver: which rooms are listed, how
// the filter and the saved order shape the list, what a sync that touches one room recomputes,
// the reorder that survives a restart, and the rail's unread conversations.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "shell/sidebar_model.h"
#include "shell/global_rail_model.h"
#include "shell/nav.h"
#include "shell/sidebar_rooms.h"
#include "stub_nav.h"
#include "support/signed_in_fixture.h"

namespace tolvek::testing {
namespace {

// Alice with direct conversations with Carol, Dave and Erin (both joined), one with Frank who is
// only invited, and a group invite and an incoming friend request from Gus.
struct SidebarCast {
  std::vector<std::string> peers, dms;
  std::string frankDm, groupInvite, gusRequest;
};

// The cast is a base made before the fixture, whose preparation fills it.
struct SidebarWorld : SidebarCast, SignedInFixture {
  SidebarWorld()
      : SignedInFixture([this](SignedInFixture& f) {
          JsonObject direct;
          for (const char* name : {"carol", "dave", "erin", "frank"}) {
            const std::string peer = f.h.hs.addAccount(name, "pw", std::string(1, char(name[0] - 32)) + (name + 1));
            const std::string dm = f.h.hs.createRoom(f.alice);
            f.h.hs.setMembership(dm, peer, std::string(name) == "frank" ? "invite" : "join");
            direct[peer] = JsonArray{Json(dm)};
            if (std::string(name) == "frank") {
              frankDm = dm;
            } else {
              peers.push_back(peer);
              dms.push_back(dm);
              f.h.hs.sendText(dm, peer, std::string("hi from ") + name);
            }
          }
          f.h.hs.setAccountData(f.alice, "m.direct", Json(direct));
          const std::string gus = f.h.hs.addAccount("gus", "pw", "Gus");
          groupInvite = f.h.hs.createRoom(f.bob, "Book club");
          f.h.hs.setMembership(groupInvite, f.alice, "invite", f.bob);
          gusRequest = f.h.hs.createRoom(gus);
          f.h.hs.setMembership(gusRequest, f.alice, "invite", gus);
          JsonObject gusDirect;
          gusDirect[f.alice] = JsonArray{Json(gusRequest)};
          f.h.hs.setAccountData(gus, "m.direct", Json(gusDirect));
        }) {
    for (const auto& dm : dms) waitJoined(dm);
    waitRoom(groupInvite);
    caughtUp();
  }
};

// The language of the texts for one scope.
struct LocaleScope {
  AppLocale before = L10n::choice;
  explicit LocaleScope(AppLocale l) { L10n::choice = l; }
  ~LocaleScope() { L10n::choice = before; }
};

std::vector<std::string> idsOf(const RoomRefs& rooms) {
  std::vector<std::string> out;
  for (const auto& r : rooms) out.push_back(r->id);
  return out;
}

TEST(SidebarRooms, HomeListsJoinedDirectRoomsWithAJoinedPeerAndKeepsTheOpenHiddenOne) {
  SidebarWorld w;
  auto home = idsOf(homeDirectRooms(*w.client));
  std::sort(home.begin(), home.end());
  auto expected = w.dms;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(home, expected);  // Frank is only invited; the group invite is no direct room

  w.quiet();
  runUntilComplete(w.client->hideRoom(w.dms[0]));
  auto hidden = idsOf(homeDirectRooms(*w.client));
  EXPECT_EQ(std::count(hidden.begin(), hidden.end(), w.dms[0]), 0);
  auto kept = idsOf(homeDirectRooms(*w.client, w.dms[0]));
  EXPECT_EQ(std::count(kept.begin(), kept.end(), w.dms[0]), 1);
}

TEST(SidebarRooms, PendingCountsGroupInvitesAndIncomingRequestsOnly) {
  SidebarWorld w;
  // The group invite and Gus's request; Frank's room is my own outgoing request.
  EXPECT_EQ(homePendingCount(*w.client), 2);
}

TEST(SidebarModel, FilterNarrowsByNameAndTurnsReorderOff) {
  SidebarWorld w;
  StubNav nav;
  SidebarModel model(*w.client, nav);
  EXPECT_EQ(model.ids().size(), 3u);
  EXPECT_TRUE(model.reorderEnabled());
  model.setFilter("  DAV ");
  EXPECT_EQ(model.filter(), "dav");
  ASSERT_EQ(model.ids().size(), 1u);
  EXPECT_EQ(model.row(model.ids()[0])->name, "Dave");
  EXPECT_FALSE(model.reorderEnabled());
  model.setFilter("");
  EXPECT_EQ(model.ids().size(), 3u);
  EXPECT_TRUE(model.reorderEnabled());
  model.setFilter("nobody");
  EXPECT_TRUE(model.ids().empty());
}

TEST(SidebarModel, AMessageInOneRoomRecomputesOnlyThatRow) {
  SidebarWorld w;
  // A saved order that covers every room: new activity moves nothing.
  runUntilComplete(w.client->setDmOrder(w.dms));
  w.caughtUp();
  StubNav nav;
  SidebarModel model(*w.client, nav);
  EXPECT_EQ(model.ids(), w.dms);
  std::vector<SidebarChange> changes;
  auto sub = model.changed().listen([&](const SidebarChange& c) { changes.push_back(c); });

  w.h.hs.sendText(w.dms[1], w.peers[1], "news only for this row");
  w.caughtUp();
  std::set<std::string> touched;
  for (const auto& c : changes) {
    EXPECT_FALSE(c.listChanged);
    touched.insert(c.rowsChanged.begin(), c.rowsChanged.end());
  }
  EXPECT_EQ(touched, std::set<std::string>{w.dms[1]});
  EXPECT_NE(model.row(w.dms[1])->preview.find("news only for this row"), std::string::npos);
  EXPECT_GE(model.row(w.dms[1])->unread, 1);

  // Opening a room changes the selected flag of that row alone.
  changes.clear();
  nav.openRoom(w.dms[2]);
  touched.clear();
  for (const auto& c : changes) touched.insert(c.rowsChanged.begin(), c.rowsChanged.end());
  EXPECT_EQ(touched, std::set<std::string>{w.dms[2]});
  EXPECT_TRUE(model.row(w.dms[2])->selected);
}

TEST(SidebarModel, ReorderIsStoredInTheAccountDataAndSurvivesARestart) {
  SidebarWorld w;
  StubNav nav;
  std::vector<std::string> order;
  {
    SidebarModel model(*w.client, nav);
    order = model.ids();
    std::rotate(order.begin(), order.begin() + 1, order.end());
    runUntilComplete(model.storeOrder(order));
    EXPECT_EQ(model.ids(), order);
    pumpUntil([&] { return !w.requests("PUT", "/account_data/zentor.dm_order").empty(); });
    auto puts = w.requests("PUT", "/account_data/zentor.dm_order");
    ASSERT_FALSE(puts.empty());
    JsonArray expected;
    for (const auto& id : order) expected.push_back(Json(id));
    EXPECT_EQ(toJson(puts.back().json()), toJson(Json(JsonObject{{"rooms", expected}})));
    // The same order again is still written.
    w.h.hs.clearRequests();
    runUntilComplete(model.storeOrder(order));
    pumpUntil([&] { return !w.requests("PUT", "/account_data/zentor.dm_order").empty(); });
  }
  w.reopenClient();
  pumpUntil([&] { return homeDirectRooms(*w.client).size() == 3; });
  SidebarModel after(*w.client, nav);
  EXPECT_EQ(after.ids(), order);
}

// The rail's direct conversations with unread messages: five, then "+N conversa(s)".
TEST(SidebarRail, UnreadConversationsCollapseAfterFive) {
  SignedInFixture f;
  JsonObject direct;
  std::vector<std::string> dms;
  auto addUnread = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const std::string name = "peer" + std::to_string(dms.size());
      const std::string peer = f.h.hs.addAccount(name, "pw", name);
      const std::string dm = f.h.hs.createRoom(f.alice);
      f.h.hs.setMembership(dm, peer, "join");
      f.h.hs.sendText(dm, peer, "oi");
      direct[peer] = JsonArray{Json(dm)};
      dms.push_back(dm);
    }
    f.h.hs.setAccountData(f.alice, "m.direct", Json(direct));
    for (const auto& dm : dms)
      pumpUntil([&] {
        auto r = f.client->room(dm);
        return r && r->isDirect && r->membership == Membership::join && r->unread > 0;
      });
    f.caughtUp();
  };
  struct NoPanels : MembersPanels {
    bool membersOpenFor(const std::string&) const override { return false; }
    void setMembersOpen(const std::string&, bool) override {}
  } panels;
  Nav nav(panels);
  LocaleScope pt(AppLocale::pt);

  addUnread(5);
  GlobalRailModel rail = globalRailOf(*f.client, nullptr, nav);
  EXPECT_EQ(rail.conversations.size(), 5u);
  EXPECT_EQ(rail.overflow, 0);
  EXPECT_EQ(homeDirectRooms(*f.client).size(), 5u);

  addUnread(1);
  rail = globalRailOf(*f.client, nullptr, nav);
  EXPECT_EQ(rail.conversations.size(), 5u);
  EXPECT_EQ(rail.overflow, 1);
  EXPECT_EQ(railOverflowText(rail.overflow), "+1 conversa");

  addUnread(2);
  rail = globalRailOf(*f.client, nullptr, nav);
  EXPECT_EQ(rail.overflow, 3);
  EXPECT_EQ(railOverflowText(rail.overflow), "+3 conversas");
  {
    LocaleScope en(AppLocale::en);
    EXPECT_EQ(railOverflowText(1), "+1 conversation");
  }
}

}  // namespace
}  // namespace tolvek::testing
