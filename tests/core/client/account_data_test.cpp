/*
 * Checks how one account data event is turned into changes for the client to apply.
 * accountDataChanges takes the event and the presence shown now and returns optional fields, where
 * an empty one means no change; stored holds the key and value of a setting to be written. A table
 * of readable events comes first, then events that must leave the fields empty, and last a test
 * that the result does not depend on the parsed document it came from.
 */
#include <gtest/gtest.h>

#include "base/json_document.h"
#include "core/client/account_data.h"

namespace tolvek {
namespace {

using Stored = std::optional<std::pair<std::string, std::string>>;

// Takes the content as JSON text, so that a case can hold a number such as -1e400, which no double
// can represent.
Json event(const std::string& type, const std::string& content) {
  return JsonObject{{"type", type}, {"content", parseJson(content)}};
}

TEST(AccountData, EachTypeChangesItsOwnStateAndAsksForItsSetting) {
  struct Case {
    const char* name;
    Json event;
    Stored stored;
    std::function<void(const AccountDataChanges&)> check;
  };
  // The first row shows two views of one list. The 7 is dropped because it is no string; the
  // setting keeps the order received and the repeated "!b:x", one id to a line, while hiddenIds is
  // a set and holds each id once.
  const Case cases[] = {
      {"hidden rooms", event("zentor.hidden_rooms", R"({"rooms":["!b:x","!a:x",7,"!b:x"]})"),
       Stored{{"hidden_rooms", "!b:x\n!a:x\n!b:x"}},
       [](const AccountDataChanges& c) { EXPECT_EQ(c.hiddenIds, (std::set<std::string>{"!a:x", "!b:x"})); }},
      {"a new presence", event("zentor.presence", R"({"status":"dnd"})"), Stored{{"presence", "dnd"}},
       [](const AccountDataChanges& c) { EXPECT_EQ(c.presence, Presence::dnd); }},
      {"the presence shown already", event("zentor.presence", R"({"status":"online"})"), std::nullopt,
       [](const AccountDataChanges& c) { EXPECT_FALSE(c.presence); }},
      {"communities", event("zentor.communities", R"({"pinned":["c1"]})"), std::nullopt,
       [](const AccountDataChanges& c) {
         // ASSERT_TRUE returns from this lambda only, which is enough to keep the next line from
         // reading an empty optional.
         ASSERT_TRUE(c.communities);
         EXPECT_EQ(toJson(Json(*c.communities)), R"({"pinned":["c1"]})");
       }},
      {"group order", event("zentor.group_order", R"({"groups":["!g2:x","!g1:x"]})"),
       Stored{{"group_order", "!g2:x\n!g1:x"}},
       [](const AccountDataChanges& c) {
         EXPECT_EQ(c.groupOrder, (std::vector<std::string>{"!g2:x", "!g1:x"}));
         // The two orders differ only in the event type and the key of the list, "groups" here and
         // "rooms" for direct chats, so each case also checks that the other field stays empty.
         EXPECT_FALSE(c.dmOrder);
       }},
      {"direct order", event("zentor.dm_order", R"({"rooms":["!d:x"]})"), Stored{{"dm_order", "!d:x"}},
       [](const AccountDataChanges& c) {
         EXPECT_EQ(c.dmOrder, std::vector<std::string>{"!d:x"});
         EXPECT_FALSE(c.groupOrder);
       }},
      {"first-run guide", event("zentor.onboarding", R"({"version":1,"seen":true,"declined":false,"done":["b","a"]})"),
       Stored{{"onboarding", R"({"version":1,"seen":true,"declined":false,"done":["a","b"]})"}},
       [](const AccountDataChanges& c) {
         // The setting is not a copy of the content: "done" arrives as b, a and is stored as a, b.
         ASSERT_TRUE(c.onboarding);
         EXPECT_TRUE(c.onboarding->seen);
       }},
      {"community inbox", event("zentor.community_inbox", R"({"unread":4})"), std::nullopt,
       [](const AccountDataChanges& c) { EXPECT_EQ(c.communityInboxUnread, 4); }},
      {"community inbox as a real", event("zentor.community_inbox", R"({"unread":2.0})"), std::nullopt,
       [](const AccountDataChanges& c) { EXPECT_EQ(c.communityInboxUnread, 2); }},
  };
  for (const auto& c : cases) {
    // The presence passed in is what makes the "dnd" row a change and the "online" row none.
    AccountDataChanges changes = accountDataChanges(c.event, Presence::online);
    EXPECT_EQ(changes.stored, c.stored) << c.name;
    c.check(changes);
  }
}

// Events that change nothing: unknown types, no content, fields of the wrong kind.
TEST(AccountData, WhatCannotBeReadChangesNothing) {
  // The two order events each carry the other's key. 1e30 and -1e400 are numbers, but too large
  // for an integer count.
  const Json events[] = {
      event("m.push_rules", "{}"),
      Json(JsonObject{{"type", "zentor.hidden_rooms"}}),
      event("zentor.hidden_rooms", R"({"rooms":"!a:x"})"),
      event("zentor.presence", R"({"status":3})"),
      event("zentor.communities", "[1]"),
      event("zentor.group_order", R"({"rooms":["!g:x"]})"),
      event("zentor.dm_order", R"({"groups":["!d:x"]})"),
      event("zentor.community_inbox", R"({"unread":"4"})"),
      event("zentor.community_inbox", R"({"unread":1e30})"),
      event("zentor.community_inbox", R"({"unread":-1e400})"),
  };
  for (const auto& e : events) {
    AccountDataChanges c = accountDataChanges(e, Presence::online);
    EXPECT_FALSE(c.stored || c.hiddenIds || c.presence || c.communities || c.groupOrder || c.dmOrder ||
                 c.onboarding || c.communityInboxUnread)
        << toJson(e);
  }
}

// The sync loop's answer owns the memory its values live in and goes once applied; the
// communities it carried are kept, so they must not live in that memory. The answers after it
// are built in the memory it gave back.
TEST(AccountData, CommunitiesOutliveTheSyncAnswerTheyCameIn) {
  auto answer = [](const std::string& pinned) {
    std::string text = R"({"type":"zentor.communities","content":{"pinned":[")" + pinned + R"("],"pad":[)";
    while (text.size() < 512 * 1024) text += R"("padding padding padding",)";
    // Each piece of padding ends with a comma, so the list needs this 0 as a last element to be
    // valid JSON.
    return text + "0]}}";
  };
  std::optional<JsonObject> kept;
  {
    // The document must be gone at the end of this block, before the next ones are parsed.
    JsonDocument doc = parseJsonDocument(answer("community-one"));
    kept = accountDataChanges(doc.root(), Presence::online).communities;
  }
  std::vector<JsonDocument> later;
  // These stay alive in the vector while kept is read, and they carry another name, so a value
  // still pointing into the old memory could show up as "other-community".
  for (int i = 0; i < 3; ++i) later.push_back(parseJsonDocument(answer("other-community")));
  ASSERT_TRUE(kept);
  const Json communities(*kept);
  const JsonArray* pinned = optArray(communities, "pinned");
  ASSERT_TRUE(pinned);
  EXPECT_EQ(stringsOf(*pinned), std::vector<std::string>{"community-one"});
}

}  // namespace
}  // namespace tolvek
