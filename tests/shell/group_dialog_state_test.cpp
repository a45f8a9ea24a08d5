// The group dialog's decisions, and its work against the fake homeserver: the group made and
// opened, the silent end of a 15 s wait, and invites that stop at the first failure.
#include <gtest/gtest.h>

#include "core/api/api.h"
#include "core/api/api_exception.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "groups/group_dialog_state.h"
#include "support/signed_in_fixture.h"

namespace tolvek::testing {
namespace {

// Tests the group dialog in two layers. The GroupDialogState tests drive a plain state object by
// toggles, filter, name and press(), then read back the texts and flags a dialog would show, in
// Portuguese or English. The GroupDialogWork tests run the asynchronous helpers against a fake
// homeserver and a clock moved by hand, then look at the requests that were sent and the rooms the
// client knows. cast() supplies the friends of the first layer, each with user id, name and
// handle.
std::vector<GroupFriend> cast() {
  return {{"@carol:x", "Carol Souza", "carol"}, {"@dave:x", "Dave", "dmarques"}, {"@erin:x", "Érin", "erin"}};
}

std::vector<std::string> shownIds(const GroupDialogState& s) {
  std::vector<std::string> out;
  for (const auto* f : s.shown()) out.push_back(f->userId);
  return out;
}

TEST(GroupDialogState, FilterMatchesNameOrHandleIgnoringCaseAndKeepsTheSelection) {
  GroupDialogState s(cast(), std::nullopt);
  // Chosen in the reverse of the list order, so the check at the end can tell the order of
  // choosing from the order of the list.
  s.toggle("@erin:x");
  s.toggle("@carol:x");
  s.setFilter(" SOUZA ");
  EXPECT_EQ(shownIds(s), std::vector<std::string>{"@carol:x"});
  s.setFilter("MARQ");  // only in the handle
  EXPECT_EQ(shownIds(s), std::vector<std::string>{"@dave:x"});
  // The handle is the unaccented "erin", so only the name can match, and only if ignoring case
  // also covers É.
  s.setFilter("érin");
  EXPECT_EQ(shownIds(s), std::vector<std::string>{"@erin:x"});
  s.setFilter("zzz");
  EXPECT_TRUE(s.shown().empty());
  s.setFilter("");
  EXPECT_EQ(shownIds(s).size(), 3u);
  EXPECT_EQ(s.selection(), (std::vector<std::string>{"@erin:x", "@carol:x"}));  // in the order chosen
  s.toggle("@erin:x");
  EXPECT_EQ(s.selection(), std::vector<std::string>{"@carol:x"});
}

TEST(GroupDialogState, NewGroupNeedsPeopleAndAName) {
  AppLocalizationsPt pt;
  AppLocalizationsEn en;
  GroupDialogState none({}, std::nullopt);
  // A new group's button is enabled from the start; what is missing is reported when it is
  // pressed. Invite mode instead keeps it disabled until someone is chosen.
  EXPECT_TRUE(none.mainEnabled());
  EXPECT_EQ(none.selectionLine(pt), "Clique nas pessoas para selecionar.");
  EXPECT_FALSE(none.selectionLineRed());
  EXPECT_EQ(none.press(), GroupDialogState::Press::invalid);
  // Red comes only from the failed press: the same empty selection was not red before it.
  EXPECT_TRUE(none.selectionLineRed());

  GroupDialogState s(cast(), std::nullopt);
  EXPECT_EQ(s.title(pt), "Novo grupo");
  EXPECT_EQ(s.mainLabel(en), "Create group");
  EXPECT_EQ(s.nameError(pt), "");
  s.toggle("@dave:x");
  EXPECT_EQ(s.selectionLine(pt), "1 pessoa selecionada");
  s.toggle("@carol:x");
  EXPECT_EQ(s.selectionLine(en), "2 people selected");
  // Spaces count as no name. Two people are chosen by now, so the press fails on the name alone
  // and the selection line stays as it was.
  s.setName("   ");
  EXPECT_EQ(s.press(), GroupDialogState::Press::invalid);
  EXPECT_EQ(s.nameError(pt), "Dê um nome ao grupo.");
  EXPECT_EQ(s.nameError(en), "Give the group a name.");
  EXPECT_FALSE(s.selectionLineRed());
  s.setName(" T");
  // Typing a name clears the error at once, without another press.
  EXPECT_EQ(s.nameError(pt), "");
  EXPECT_EQ(s.press(), GroupDialogState::Press::create);
  EXPECT_EQ(s.trimmedName(), "T");
}

TEST(GroupDialogState, InviteModeGreysMembersAndWaitsForASelection) {
  AppLocalizationsPt pt;
  GroupDialogState s(cast(), GroupInviteTarget{"!g:x", "Trilhas", {"@carol:x"}});
  EXPECT_EQ(s.title(pt), "Convidar para Trilhas");
  EXPECT_EQ(s.mainLabel(pt), "Convidar");
  EXPECT_TRUE(s.alreadyIn("@carol:x"));
  EXPECT_FALSE(s.mainEnabled());
  // Carol is already a member, so the toggle is ignored and the button stays disabled.
  s.toggle("@carol:x");
  EXPECT_TRUE(s.selection().empty());
  EXPECT_FALSE(s.mainEnabled());
  s.toggle("@dave:x");
  EXPECT_TRUE(s.mainEnabled());
  EXPECT_EQ(s.nameError(pt), "");  // no name in invite mode
  EXPECT_EQ(s.press(), GroupDialogState::Press::invite);
}

// Adds two accounts to the signed-in fixture, which brings alice, bob and the lobby. The strings
// hold the user ids the tests compare with.
struct GroupWork : SignedInFixture {
  std::string carol = h.hs.addAccount("carol", "pw", "Carol");
  std::string dave = h.hs.addAccount("dave", "pw", "Dave");
};

TEST(GroupDialogWork, FriendsAreBothSidesJoinedAndMembersAreAlreadyIn) {
  GroupWork w;
  const std::string carolDm = w.h.hs.createRoom(w.alice);
  w.h.hs.setMembership(carolDm, w.carol, "join");
  const std::string daveDm = w.h.hs.createRoom(w.alice);
  w.h.hs.setMembership(daveDm, w.dave, "invite");  // my request, not yet a friend
  // Both rooms are listed as direct chats, so only the membership separates Carol, who joined,
  // from Dave, who is still invited.
  JsonObject direct;
  direct[w.carol] = JsonArray{Json(carolDm)};
  direct[w.dave] = JsonArray{Json(daveDm)};
  w.h.hs.setAccountData(w.alice, "m.direct", Json(direct));
  // The friends are worked out from the client's own state, so the sync has to deliver the rooms
  // before the question is asked.
  w.waitJoined(carolDm);
  w.caughtUp();
  auto friends = groupFriendsOf(*w.client);
  ASSERT_EQ(friends.size(), 1u);
  EXPECT_EQ(friends[0].userId, w.carol);
  EXPECT_EQ(friends[0].name, "Carol");

  auto target = inviteTargetOf(*w.client, w.room());
  EXPECT_EQ(target.name, "Lobby");
  EXPECT_EQ(target.alreadyIn, (std::set<std::string>{w.alice, w.bob}));
}

TEST(GroupDialogWork, CreatesThePrivateGroupAndOpensItOnceArrived) {
  GroupWork w;
  std::vector<std::string> opened;
  Task<bool> t = createGroupAndOpen(*w.client, "Trilhas", {w.carol, w.bob},
                                    [&](const std::string& id) { opened.push_back(id); });
  EXPECT_TRUE(runUntilComplete(t, 20000));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(w.client->room(opened[0]));
  auto creates = w.requests("POST", "/createRoom");
  ASSERT_EQ(creates.size(), 1u);
  const Json body = creates[0].json();
  EXPECT_EQ(body.at("preset").as_string(), "private_chat");
  EXPECT_EQ(body.at("name").as_string(), "Trilhas");
  // The invite list keeps the caller's order, Carol before Bob.
  EXPECT_EQ(toJson(body.at("invite")), toJson(Json(JsonArray{Json(w.carol), Json(w.bob)})));
}

TEST(GroupDialogWork, AGroupThatDoesNotArriveIn15SecondsEndsSilently) {
  GroupWork w;
  w.quiet();  // no sync: the new room never reaches the client
  std::vector<std::string> opened;
  Task<bool> t = createGroupAndOpen(*w.client, "Trilhas", {w.carol}, [&](const std::string& id) { opened.push_back(id); });
  // The clock may move only once the request has gone out and a timer is pending. Advanced sooner,
  // it would use up time before the wait had begun.
  pumpUntil([&] { return !w.requests("POST", "/createRoom").empty(); });
  pumpUntil([&] { return w.clock->nextDue().has_value(); });
  // 14000 ms is still inside the wait and 15100 ms is past it, so the two steps bracket the 15 s
  // limit.
  w.clock->advance(14000);
  settle();
  EXPECT_FALSE(t.done());
  w.clock->advance(1100);
  EXPECT_FALSE(runUntilComplete(t, 10000));
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(w.notices.empty());
}

TEST(GroupDialogWork, InvitesStopAtTheFirstFailure) {
  GroupWork w;
  const std::string ghost = "@ghost:tolvek.test";  // no such account: the server refuses
  Task<void> t = sendInvites(w.client->api(), w.lobby, {w.carol, ghost, w.dave});
  // A status of -1 can't be mistaken for the expected 404, so the check below also fails when
  // nothing is thrown.
  ApiException failure(-1, "", "");
  try {
    runUntilComplete(t, 20000);
  } catch (const ApiException& e) {
    failure = e;
  }
  EXPECT_EQ(failure.status, 404);
  auto invites = w.requests("POST", "/invite");
  // Dave comes after the refused account and is never asked for. Carol's invite, sent before the
  // failure, is not taken back.
  ASSERT_EQ(invites.size(), 2u);
  EXPECT_EQ(invites[0].json().as_object().at("user_id").as_string(), w.carol);
  EXPECT_EQ(invites[1].json().as_object().at("user_id").as_string(), ghost);
  EXPECT_EQ(w.h.hs.room(w.lobby)->membership.at(w.carol), "invite");
}

}  // namespace
}  // namespace tolvek::testing
