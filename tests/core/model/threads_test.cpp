// The thread view of a timeline: grouping, thread lines, unread counts, the relation object.
#include <gtest/gtest.h>

#include "core/model/room.h"
#include "core/model/threads.h"

namespace tolvek {
namespace {

// The user the index is built for. Unread counts depend on whether this id started or answered a
// thread.
const char* const kUser = "@me:s";

// Without a root the message is a plain one. The body is the same for all of them because the
// tests tell messages apart by event id.
Message threadMsg(std::string id, std::string sender, int64_t ts, std::optional<std::string> root = std::nullopt) {
  MessageInit init;
  init.threadRoot = std::move(root);
  return Message("m", std::move(id), MsgKind::text, std::move(sender), ts, std::nullopt, std::move(init));
}

// The index lists messages as pointers, so the ids are copied out to make lists comparable and
// failures readable.
std::vector<std::string> idsOf(const std::vector<const Message*>& list) {
  std::vector<std::string> ids;
  for (const Message* m : list) ids.push_back(m->eventId);
  return ids;
}

// A reply leaves the main list only when its root is loaded and confirmed. repliesOf is more
// generous: it also finds replies whose root is missing from the timeline or still pending.
TEST(ThreadIndex, RepliesGoUnderLoadedRootsOnly) {
  Room room("!r:s");
  room.timeline.push_back(threadMsg("$root", "@a:s", 1));
  room.timeline.push_back(threadMsg("$r1", "@b:s", 2, "$root"));
  room.timeline.push_back(threadMsg("$orphan", "@b:s", 3, "$unloaded"));
  Message echo = threadMsg("~tvk1", kUser, 4);
  echo.pending = true;
  room.timeline.push_back(echo);
  // This reply names the local id of an echo that is still pending.
  room.timeline.push_back(threadMsg("$r2", "@b:s", 5, "~tvk1"));
  room.timeline.push_back(threadMsg("$plain", "@a:s", 6));

  auto index = ThreadIndex::of(room, kUser);
  // Only $r1 is gone. $orphan stays because its root is not loaded, and $r2 because its root is
  // pending; hiding either would leave it with no confirmed root to appear under.
  EXPECT_EQ(idsOf(index.main), (std::vector<std::string>{"$root", "$orphan", "~tvk1", "$r2", "$plain"}));
  EXPECT_EQ(idsOf(index.repliesOf("$root")), std::vector<std::string>{"$r1"});
  EXPECT_EQ(idsOf(index.repliesOf("$unloaded")), std::vector<std::string>{"$orphan"});
  EXPECT_EQ(idsOf(index.repliesOf("~tvk1")), std::vector<std::string>{"$r2"});
  EXPECT_TRUE(index.repliesOf("$plain").empty());

  // Once the echo is confirmed its replies leave the main list.
  room.timeline[3].pending = false;
  EXPECT_EQ(idsOf(ThreadIndex::of(room, kUser).main), (std::vector<std::string>{"$root", "$orphan", "~tvk1", "$plain"}));
}

TEST(ThreadIndex, ThreadLineFromRepliesOrTheServersSummary) {
  Room room("!r:s");
  Message root = threadMsg("$root", "@a:s", 1);
  // The server's summary claims 5 replies, the latest from @z:s at 99, while none of them is in
  // the timeline.
  root.thread = ThreadSummary{5, "@z:s", 99, "$z", false};
  room.timeline.push_back(root);
  Message bare = threadMsg("$bare", "@a:s", 2);
  room.timeline.push_back(bare);
  auto index = ThreadIndex::of(room, kUser);
  // With no replies loaded the line comes from the summary and nothing counts as unread. The next
  // message has neither replies nor a summary, so it gets no line.
  EXPECT_EQ(index.info(room.timeline[0]), (ThreadInfo{5, "@z:s", 99, 0}));
  EXPECT_EQ(index.info(room.timeline[1]), std::nullopt);

  room.timeline.push_back(threadMsg("$r1", "@b:s", 10, "$root"));
  room.timeline.push_back(threadMsg("$r2", "@c:s", 20, "$root"));
  room.timeline.back().redacted = true;
  auto withReplies = ThreadIndex::of(room, kUser);
  // Once replies are loaded they replace the summary altogether: the count drops from 5 to 1, and
  // the latest reply becomes $r1 at 10, because $r2 is deleted.
  EXPECT_EQ(withReplies.info(room.timeline[0]), (ThreadInfo{1, "@b:s", 10, 0})) << "deleted replies are not counted";

  room.timeline[2].redacted = true;
  auto allDeleted = ThreadIndex::of(room, kUser);
  EXPECT_EQ(allDeleted.info(room.timeline[0]), std::nullopt) << "all loaded replies deleted: no line, summary or not";
}

TEST(ThreadIndex, UnreadOnlyForParticipants) {
  struct Case {
    const char* name;
    const char* rootSender;
    std::vector<Message> replies;
    // Zero stands for no read mark: the loop below stores a mark only when this is not zero.
    int64_t readMark;
    int64_t unread;
  };
  // Takes its message by value and returns it, so that a pending reply can be written inside the
  // table.
  auto pending = [](Message m) {
    m.pending = true;
    return m;
  };
  // Replies count when they are newer than the read point. With a mark at 15, the reply at 20
  // counts and the one at 10 does not. The user's own reply at 30 makes them a participant in a
  // thread someone else started and leaves only the reply at 40 unread.
  const std::vector<Case> cases = {
      {"a thread I neither started nor answered", "@a:s",
       {threadMsg("$1", "@b:s", 10, "$root"), threadMsg("$2", "@c:s", 20, "$root")}, 0, 0},
      {"a thread I started: every reply of others", kUser,
       {threadMsg("$1", "@b:s", 10, "$root"), threadMsg("$2", "@c:s", 20, "$root")}, 0, 2},
      {"the read mark counts", kUser,
       {threadMsg("$1", "@b:s", 10, "$root"), threadMsg("$2", "@c:s", 20, "$root")}, 15, 1},
      {"my own reply is a read point", "@a:s",
       {threadMsg("$1", "@b:s", 10, "$root"), threadMsg("$2", kUser, 30, "$root"), threadMsg("$3", "@b:s", 40, "$root")},
       0, 1},
      {"pending replies never count", kUser, {pending(threadMsg("$1", "@b:s", 10, "$root"))}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Room room("!r:s");
    room.timeline.push_back(threadMsg("$root", c.rootSender, 1));
    for (const auto& r : c.replies) room.timeline.push_back(r);
    if (c.readMark) room.threadReads.put("$root", c.readMark);
    auto index = ThreadIndex::of(room, kUser);
    auto info = index.info(room.timeline[0]);
    // Each case must yield a line, even the one whose only reply is pending; the check stops the
    // test before an empty value is read.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->unread, c.unread);
  }
}

TEST(ThreadRelation, FallsBackToTheRoot) {
  // The reply target is the chosen message if there is one, else the last reply, else the root.
  // is_falling_back is false only with a chosen message. The comparison is on the JSON text, so
  // the order of the keys matters too.
  EXPECT_EQ(toJson(threadRelation("$root", std::nullopt, std::nullopt)),
            R"({"rel_type":"m.thread","event_id":"$root","is_falling_back":true,"m.in_reply_to":{"event_id":"$root"}})");
  EXPECT_EQ(toJson(threadRelation("$root", std::string("$last"), std::nullopt)),
            R"({"rel_type":"m.thread","event_id":"$root","is_falling_back":true,"m.in_reply_to":{"event_id":"$last"}})");
  EXPECT_EQ(toJson(threadRelation("$root", std::string("$last"), std::string("$chosen"))),
            R"({"rel_type":"m.thread","event_id":"$root","is_falling_back":false,"m.in_reply_to":{"event_id":"$chosen"}})");
}

}  // namespace
}  // namespace tolvek
