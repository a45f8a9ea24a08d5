// The groups API against the fake homeserver: what each operation sends and what it gives back.
#include <gtest/gtest.h>

#include <string>

#include "core/api/api_exception.h"
#include "core/model/group_structure.h"
#include "groups/groups_api.h"
#include "support/signed_in_fixture.h"

namespace tolvek::testing {
namespace {

// Runs HttpGroupsApi against the fake homeserver and checks both ends: what the calls return or
// throw, and the requests the server received. An operation gives a task, which drive() runs to
// its result or failureOf() to its exception; only then are the recorded requests read. The paths
// checked begin with this prefix, followed by the group's id.
const std::string kPrefix = "/_matrix/client/unstable/zentor/groups/";

TEST(HttpGroupsApi, ChannelsAndCategoriesReachTheServerAndItsTree) {
  SignedInFixture f;
  HttpGroupsApi groups = groupsApiFor(*f.client);

  auto created = groups.createChannel(f.lobby, "voz", "voice");
  const std::string channel = f.drive(created);
  auto sent = f.requests("POST", kPrefix + f.lobby + "/channels");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), Json(JsonObject{{"name", "voz"}, {"kind", "voice"}}))
      << "no category: no category_id key at all";
  f.waitJoined(channel);
  // Looks the id up among the server's own rooms, so the returned id is known to name a room that
  // was really created.
  const fake::Room* onServer = f.h.hs.room(channel);
  ASSERT_NE(onServer, nullptr);

  auto category = groups.createCategory(f.lobby, "Jogos");
  const std::string categoryId = f.drive(category);
  EXPECT_FALSE(categoryId.empty());
  auto inCategory = groups.createChannel(f.lobby, "texto", "text", categoryId);
  f.drive(inCategory);
  // The second creation is the last POST recorded; the first one carried no category.
  EXPECT_EQ(f.requests("POST", kPrefix + f.lobby + "/channels").back().json().at("category_id"), Json(categoryId));

  auto rename = groups.renameChannel(f.lobby, channel, "voz 2");
  f.drive(rename);
  // The path stops before the channel's id: requests are matched by how their path begins, and the
  // id is then checked as the second path parameter.
  auto patch = f.requests("PATCH", kPrefix + f.lobby + "/channels/");
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0].params.at(1), channel);
  EXPECT_EQ(patch[0].json(), Json(JsonObject{{"name", "voz 2"}}));

  auto renameCategory = groups.renameCategory(f.lobby, categoryId, "Jogatina");
  f.drive(renameCategory);
  auto removeChannel = groups.deleteChannel(f.lobby, channel);
  f.drive(removeChannel);
  // The category still holds "texto" here, so this deletes one that is not empty.
  auto removeCategory = groups.deleteCategory(f.lobby, categoryId);
  f.drive(removeCategory);
  EXPECT_EQ(f.count("PATCH", kPrefix + f.lobby + "/categories/" + categoryId), 1u);
  EXPECT_EQ(f.count("DELETE", kPrefix + f.lobby + "/channels/" + channel), 1u);
  EXPECT_EQ(f.count("DELETE", kPrefix + f.lobby + "/categories/" + categoryId), 1u);
}

TEST(HttpGroupsApi, PutStructureSendsTheOrderButNeverTheNames) {
  SignedInFixture f;
  HttpGroupsApi groups = groupsApiFor(*f.client);
  // The tree is given a channel name, "sala", so that there is something to leave out of the body.
  GroupStructure tree(f.lobby, std::vector<std::string>{f.lobby},
                      std::vector<GroupCategory>{{"cat", "Jogos", {}}},
                      GroupStructure::Names{{f.lobby, "sala"}});
  auto put = groups.putStructure(f.lobby, tree);
  f.drive(put);
  auto sent = f.requests("PUT", kPrefix + f.lobby + "/structure");
  ASSERT_EQ(sent.size(), 1u);
  const Json body = sent[0].json();
  EXPECT_FALSE(body.as_object().contains("names"));
  EXPECT_EQ(body.at("root"), Json(JsonArray{Json(f.lobby)}));
  ASSERT_EQ(body.at("categories").as_array().size(), 1u);
  // Only the separate map of channel names stays behind; a category's name travels with it, even
  // when the category is empty.
  EXPECT_EQ(body.at("categories").as_array()[0].at("name"), Json("Jogos"));
}

TEST(HttpGroupsApi, FailuresComeThroughUnchanged) {
  SignedInFixture f;
  // Bob creates the room and Alice, whose client sends the request, never joins it.
  const std::string stranger = f.h.hs.createRoom(f.bob, "Bob's");
  HttpGroupsApi groups = groupsApiFor(*f.client);
  auto refused = groups.createChannel(stranger, "x", "text");
  const ApiException e = f.failureOf(refused);
  EXPECT_EQ(e.status, 403) << "Alice is not in Bob's group";

  // Built on a null pointer, so there is no session to send with and the error has to come from
  // the client's side.
  HttpGroupsApi signedOut(nullptr);
  auto none = signedOut.renameChannel(f.lobby, f.lobby, "x");
  const ApiException out = f.failureOf(none);
  EXPECT_EQ(out.errcode, "M_LOGGED_OUT");
  // The bare prefix covers a PATCH to any group, and this test makes no other one, so zero means
  // the call never reached the server.
  EXPECT_EQ(f.count("PATCH", kPrefix), 0u) << "nothing is sent without a session";
}

}  // namespace
}  // namespace tolvek::testing
