// What a timeline row offers and shows, decided without a display: the actions of a message, the
// hover bar and menu entries, the NEW marker and the unread bar's count, the timeline's items, and
// the row texts in both languages.
#include <gtest/gtest.h>

#include "chat/chat_view_rules.h"
#include "chat/row_actions.h"
#include "chat/timeline_items.h"
#include "chat/unread_marker.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "l10n/formatters.h"

using namespace tolvek;

namespace {
const AppLocalizations& pt() { return lookupAppLocalizations("pt"); }
const AppLocalizations& en() { return lookupAppLocalizations("en"); }

Message text(std::string id, std::string sender, int64_t ts = 0, MessageInit init = {},
             std::optional<std::string> txn = std::nullopt) {
  return Message("hi", std::move(id), MsgKind::text, std::move(sender), ts, std::move(txn), std::move(init));
}
Message image(std::string id, std::string sender, int64_t ts) {
  return Message("p.png", std::move(id), MsgKind::image, std::move(sender), ts, std::nullopt,
                 {.media = MediaRef{.url = "mxc://h/" + id}});
}
Message joined(std::string id, std::string who) {
  return Message("", std::move(id), MsgKind::member, std::move(who), 0, std::nullopt, {.system = SystemEvent::joined});
}
std::vector<TimelineRow> rowsOf(const std::vector<Message>& messages) {
  std::vector<TimelineRow> rows;
  for (const auto& m : messages) rows.push_back({m.eventId, m});
  return rows;
}
}  // namespace

TEST(RowActions, WhoMayDoWhat) {
  const std::string me = "@me:x";
  Room group("!g:x");
  group.powerUsers.put("@mod:x", 50);
  group.pinned = {"$pinned"};
  Room direct("!d:x");
  direct.isDirect = true;
  Room strict("!s:x");
  strict.stateLevel = 100;

  struct Case {
    const char* what;
    const Room* room;
    std::string me;
    Message message;
    bool inThread;
    RowActionPlan plan;
  };
  const std::vector<Case> cases = {
      {"my own text", &group, me, text("$a", me), false,
       {.edit = true, .remove = true, .threadRoot = "$a"}},
      {"someone else's, me at power 0", &group, me, text("$a", "@ana:x"), false, {.threadRoot = "$a"}},
      {"someone else's, me at 49", &group, "@mod49:x", text("$a", "@ana:x"), false, {.threadRoot = "$a"}},
      {"someone else's, me at 50", &group, "@mod:x", text("$a", "@ana:x"), false,
       {.remove = true, .threadRoot = "$a", .togglePin = true}},
      {"someone else's in a direct room, me at 100", &direct, "@boss:x", text("$a", "@ana:x"), false,
       {.threadRoot = "$a"}},
      {"my own in a direct room", &direct, me, text("$a", me), false, {.edit = true, .remove = true, .threadRoot = "$a"}},
      {"my image cannot be edited", &group, me, image("$i", me, 0), false, {.remove = true, .threadRoot = "$i"}},
      {"deleted", &group, me, text("$a", me, 0, {.redacted = true}), false, {}},
      {"a reply jumps outside threads", &group, me, text("$a", "@ana:x", 0, {.replyTo = ReplyRef{.eventId = "$o"}}),
       false, {.jumpToReply = true, .threadRoot = "$a"}},
      {"a reply inside a thread does not jump", &group, me,
       text("$a", "@ana:x", 0, {.replyTo = ReplyRef{.eventId = "$o"}, .threadRoot = "$root"}), true, {}},
      {"a thread reply opens its root", &group, me, text("$a", "@ana:x", 0, {.threadRoot = "$root"}), false,
       {.threadRoot = "$root"}},
      {"a system line has no thread", &group, me, joined("$j", "@ana:x"), false, {}},
      {"failed with a transaction id", &group, me, text("~t", me, 0, {.failed = true}, "t"), false,
       {.edit = true, .remove = true, .retry = true, .threadRoot = "~t"}},
      {"failed without one", &group, me, text("$f", me, 0, {.failed = true}), false,
       {.edit = true, .remove = true, .threadRoot = "$f"}},
      {"pinned, at the state level", &group, "@mod:x", text("$pinned", "@ana:x"), false,
       {.remove = true, .threadRoot = "$pinned", .pinned = true, .togglePin = true}},
      {"a local echo is never pinned", &group, "@mod:x", text("~e", "@mod:x", 0, {}, "e"), false,
       {.edit = true, .remove = true, .threadRoot = "~e"}},
      {"pin needs the room's state level", &strict, "@mod:x", text("$a", "@ana:x"), false, {.threadRoot = "$a"}},
  };
  group.powerUsers.put("@mod49:x", 49);
  for (const auto& c : cases)
    EXPECT_EQ(planRowActions(c.message, *c.room, c.me, c.inThread), c.plan) << c.what;
}

TEST(RowActions, HoverBarAndMenuEntries) {
  using enum RowItem;
  Room room("!g:x");
  room.powerUsers.put("@me:x", 100);
  const Message mine = text("$a", "@me:x");
  const auto plan = planRowActions(mine, room, "@me:x");
  EXPECT_EQ(hoverBarItems(mine, plan, 3),
            (std::vector<RowItem>{quickReaction, quickReaction, quickReaction, addReaction, reply, thread, edit, remove}));
  EXPECT_EQ(rowMenuItems(mine, plan, 3),
            (std::vector<RowItem>{quickReaction, addReaction, reply, thread, pin, edit, copyText, copyLink, remove}));
  EXPECT_EQ(hoverBarItems(mine, plan, 0).front(), addReaction) << "no quick emoji: the bar starts with add reaction";
  EXPECT_EQ(rowMenuItems(mine, plan, 0).front(), addReaction) << "and the menu has no reaction header";

  room.pinned = {"$a"};
  EXPECT_EQ(rowMenuItems(mine, planRowActions(mine, room, "@me:x"), 3).at(4), unpin);

  Message deleted = text("$d", "@ana:x", 0, {.redacted = true, .threadRoot = "$root"});
  const auto deletedPlan = planRowActions(deleted, room, "@me:x");
  EXPECT_EQ(hoverBarItems(deleted, deletedPlan, 3), (std::vector<RowItem>{reply, thread}));
  EXPECT_EQ(rowMenuItems(deleted, deletedPlan, 3), (std::vector<RowItem>{reply, thread, copyLink}));

  Message empty = text("$e", "@me:x");
  empty.body.clear();
  const auto items = rowMenuItems(empty, planRowActions(empty, room, "@me:x"), 3);
  EXPECT_EQ(std::count(items.begin(), items.end(), copyText), 0) << "an empty body has nothing to copy";

  for (const Message& m : {text("~t", "@me:x", 0, {.pending = true}, "t"), text("~t", "@me:x", 0, {.failed = true}, "t"),
                           text("~t", "@me:x", 0, {}, "t")}) {
    EXPECT_FALSE(isActionable(m));
    EXPECT_TRUE(hoverBarItems(m, planRowActions(m, room, "@me:x"), 3).empty()) << "no bar for " << m.eventId;
  }

  EXPECT_EQ(threadActionLabel(en(), mine, false), "Reply in thread");
  EXPECT_EQ(threadActionLabel(pt(), mine, true), "Abrir thread");
  EXPECT_EQ(threadActionLabel(en(), text("$r", "@a", 0, {.threadRoot = "$root"}), false), "Open thread");
}

TEST(UnreadMarker, FirstUnreadMessage) {
  const std::string me = "@me:x";
  const std::vector<Message> timeline = {text("$1", "@a"), text("$2", me),   joined("$3", "@b"), text("$4", "@a"),
                                         text("$5", me),   text("$6", "@b"), text("~7", "@b", 0, {}, "7"),
                                         text("$8", "@a", 0, {.pending = true})};
  struct Case {
    const char* what;
    std::optional<std::string> readMarker;
    int64_t unread;
    std::optional<std::string> first;
  };
  const std::vector<Case> cases = {
      {"nothing unread", "$1", 0, std::nullopt},
      {"read marker loaded: mine and system lines skipped", "$1", 5, "$4"},
      {"read marker on the last that counts", "$6", 2, std::nullopt},
      {"read marker not loaded: the third newest that counts", "$gone", 3, "$1"},
      {"two back", std::nullopt, 2, "$4"},
      {"more unread than loaded: the oldest", std::nullopt, 30, "$1"},
  };
  for (const auto& c : cases) EXPECT_EQ(firstUnreadId(timeline, me, c.readMarker, c.unread), c.first) << c.what;
}

TEST(UnreadMarker, PlacedOnceClearedAndRefocused) {
  Room room("!r:x");
  room.unread = 2;
  NewMarker marker;
  room.timeline = {text("~t", "@me:x", 0, {.pending = true}, "t")};
  marker.resolve(room, "@me:x");
  EXPECT_TRUE(marker.armed()) << "nothing settled yet";
  room.timeline = {text("$1", "@a"), text("$2", "@a"), text("$3", "@a")};
  marker.resolve(room, "@me:x");
  EXPECT_EQ(marker.id(), "$2");
  EXPECT_EQ(marker.count(), 2) << "the read marker is not loaded: the server's count is kept";
  room.timeline.push_back(text("$4", "@a"));
  room.unread = 3;
  marker.resolve(room, "@me:x");
  EXPECT_EQ(marker.id(), "$2") << "later messages do not move it";
  marker.refocus();
  EXPECT_FALSE(marker.armed()) << "a marker that shows stays";
  marker.clear();
  EXPECT_EQ(marker.id(), std::nullopt);
  marker.resolve(room, "@me:x");
  EXPECT_EQ(marker.id(), std::nullopt) << "cleared markers are not armed";
  marker.refocus();
  room.readMarker = "$3";
  room.unread = 1;
  marker.resolve(room, "@me:x");
  EXPECT_EQ(marker.id(), "$4");
  EXPECT_EQ(marker.count(), 0) << "the read marker is loaded";
}

TEST(UnreadMarker, BarCountAndPosition) {
  const std::vector<Message> messages = {text("$1", "@a"), text("$2", "@a"), text("$3", "@me"), text("$4", "@a")};
  EXPECT_EQ(unreadBarCount(messages, -1, std::nullopt, 9, "@me"), 0) << "no marker, no bar";
  EXPECT_EQ(unreadBarCount(messages, 1, std::nullopt, 0, "@me"), 2);
  EXPECT_EQ(unreadBarCount(messages, 1, std::nullopt, 7, "@me"), 7) << "the server's count when more were unread";
  EXPECT_EQ(unreadBarCount(messages, 1, std::string("$4"), 7, "@me"), 0) << "read up to the newest";
  EXPECT_EQ(unreadBarCount(messages, 0, std::string("$1"), 7, "@me"), 2) << "counted after the read marker";

  std::optional<double> remembered;
  EXPECT_TRUE(newLineAbove(std::nullopt, remembered, 0, 500)) << "never seen: far above";
  EXPECT_FALSE(newLineAbove(100.0, remembered, 0, 500));
  EXPECT_EQ(remembered, 400);
  EXPECT_TRUE(newLineAbove(0.0, remembered, 400, 500)) << "at the top edge";
  EXPECT_TRUE(newLineAbove(std::nullopt, remembered, 0, 500)) << "900 from the end lies beyond 500";
  EXPECT_FALSE(newLineAbove(std::nullopt, remembered, 500, 500));
}

TEST(TimelineItems, GroupsHeadersAndThreadReplies) {
  std::vector<Message> ms;
  for (int i = 0; i < 10; ++i) ms.push_back(image("$i" + std::to_string(i), "@a", i * 1000));
  ms.push_back(text("$root", "@a", 20000));
  ms.push_back(text("$reply", "@b", 21000, {.threadRoot = "$root"}));
  ms.push_back(text("$orphan", "@b", 22000, {.threadRoot = "$gone"}));
  const auto rows = rowsOf(ms);
  auto items = timelineItems(rows, {});
  ASSERT_EQ(items.size(), 4u) << "9 images, 1 image, the root, the reply whose root is not loaded";
  EXPECT_EQ(items[0].rows.size(), 9u);
  EXPECT_EQ(items[1].rows, std::vector<size_t>{9});
  EXPECT_EQ(items[3].key, "$orphan");
  EXPECT_EQ(items[3].previous, 10u) << "the hidden reply is skipped";
  EXPECT_TRUE(items[0].header);
  EXPECT_FALSE(items[1].header);

  items = timelineItems(rows, {.markerId = "$i4", .highlightId = "$i7"});
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[0].rows.size(), 4u) << "the first unread starts an item";
  EXPECT_TRUE(items[1].marker);
  EXPECT_TRUE(items[1].header) << "and a run, with the NEW line above";
  EXPECT_TRUE(items[2].highlight);

  items = timelineItems(rows, {.groupImages = false});
  EXPECT_EQ(items.size(), 12u) << "without grouping every message is its own item";

  items = timelineItems(rows, {.breaksGroup = [](const Message& m) { return m.eventId == "$root"; }});
  EXPECT_TRUE(items[2].header) << "a thread root starts a run";
  EXPECT_TRUE(items[3].header) << "and so does the message after it";
}

TEST(TimelineItems, OneSpliceBetweenTwoBuilds) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    V before, after;
    TimelineSplice splice;
  };
  const std::vector<Case> cases = {
      {"same", {"a", "b"}, {"a", "b"}, {2, 0, {}}},
      {"history above", {"c", "d"}, {"a", "b", "c", "d"}, {0, 0, {"a", "b"}}},
      {"new at the bottom", {"a"}, {"a", "b"}, {1, 0, {"b"}}},
      {"a grid grows by one row: the row leaves", {"g", "x", "y"}, {"g", "y"}, {1, 1, {}}},
      {"middle replaced", {"a", "b", "c"}, {"a", "x", "c"}, {1, 1, {"x"}}},
      {"all new", {"a"}, {"b"}, {0, 1, {"b"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(keySplice(c.before, c.after), c.splice) << c.what;
}

TEST(ChatRowTexts, ThreadReactionAndUnreadTexts) {
  struct Case {
    int64_t n;
    const char* en;
    const char* pt;
  };
  for (const auto& c : std::vector<Case>{{0, "No replies", "Nenhuma resposta"}, {1, "1 reply", "1 resposta"},
                                         {2, "2 replies", "2 respostas"}, {12, "12 replies", "12 respostas"}}) {
    EXPECT_EQ(threadReplyCount(en(), c.n), c.en);
    EXPECT_EQ(threadReplyCount(pt(), c.n), c.pt);
  }
  EXPECT_EQ(threadNewReplies(en(), 1), "1 new reply");
  EXPECT_EQ(threadNewReplies(pt(), 3), "3 respostas novas");
  EXPECT_EQ(threadLastReply(pt(), "há 5 min"), "última há 5 min");

  const int64_t now = 1797861600000;
  EXPECT_EQ(timeAgo(en(), now - 30000, now), "now");
  EXPECT_EQ(timeAgo(pt(), now - 5 * 60000, now), "há 5 min");
  EXPECT_EQ(timeAgo(en(), now - 3 * 3600000, now), "3 h ago");
  EXPECT_EQ(timeAgo(pt(), now - 29 * 86400000LL, now), "há 29 d");
  EXPECT_EQ(timeAgo(en(), now - 40 * 86400000LL, now), formatTimeLabel(en(), now - 40 * 86400000LL, now));
  EXPECT_EQ(timeAgo(en(), 0, now), "");

  auto names = [](const std::string& id) { return id.substr(1, id.find(':') - 1); };
  Reaction one("👍", {{"@me:x", "$r1"}});
  EXPECT_EQ(reactionTooltip(en(), one, "@me:x", names), "you");
  Reaction three("👍", {{"@ana:x", "$r1"}, {"@me:x", "$r2"}, {"@bo:x", "$r3"}});
  EXPECT_EQ(reactionTooltip(en(), three, "@me:x", names), "ana, you and bo");
  EXPECT_EQ(reactionTooltip(pt(), three, "@me:x", names), "ana, você e bo");

  const std::string since = formatTimeLabel(pt(), now - 60000, now);
  EXPECT_EQ(unreadBarText(pt(), 5, now - 60000, now), "5 novas mensagens desde " + since);
  EXPECT_EQ(unreadBarText(pt(), 1, now - 60000, now), "1 nova mensagem desde " + since);
  EXPECT_EQ(unreadBarText(en(), 1, now - 60000, now), "1 new message since " + formatTimeLabel(en(), now - 60000, now));
  EXPECT_EQ(unreadBarText(en(), 2, now - 60000, now), "2 new messages since " + formatTimeLabel(en(), now - 60000, now));
}
