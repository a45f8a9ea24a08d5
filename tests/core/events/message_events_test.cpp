// Message events into timeline messages: kinds, media, replies, edits, reactions, bad input.
#include <gtest/gtest.h>

#include "core/events/room_events.h"
#include "event_fixtures.h"

namespace tolvek {
namespace {

using namespace testing_events;

// Feeds messages, stickers, edits and reactions to messageFromEvent and checks both what it
// returns and what it changes in the room. A message or sticker comes back for the caller to
// append; an edit or reaction returns nothing and instead changes a message already in the
// timeline, or waits in pendingEdits or pendingReactions until its target is there. That is why
// many tests first push a target into the timeline by hand and then send the event that refers to
// it. Malformed events and the bounds on the waiting lists are covered too.
TEST(MessageFromEvent, ContentKindsAndMedia) {
  struct Case {
    const char* name;
    const char* content;
    MsgKind kind;
    std::string body;
    bool media;
  };
  // Media follows the url and not the kind: an image without a url becomes text without media,
  // while an unknown msgtype stays text and still keeps its media reference.
  const Case cases[] = {
      {"no msgtype, no body", R"({})", MsgKind::text, "", false},
      {"image without url keeps its caption as text", R"({"msgtype":"m.image","body":"cat"})", MsgKind::text, "cat",
       false},
      {"image", R"({"msgtype":"m.image","body":"a.png","url":"mxc://s/a"})", MsgKind::image, "a.png", true},
      {"file", R"({"msgtype":"m.file","body":"r.pdf","url":"mxc://s/f"})", MsgKind::file, "r.pdf", true},
      {"audio", R"({"msgtype":"m.audio","body":"v.ogg","url":"mxc://s/v"})", MsgKind::audio, "v.ogg", true},
      {"video", R"({"msgtype":"m.video","body":"m.mp4","url":"mxc://s/m"})", MsgKind::video, "m.mp4", true},
      {"notice", R"({"msgtype":"m.notice","body":"bot"})", MsgKind::notice, "bot", false},
      {"emote", R"({"msgtype":"m.emote","body":"waves"})", MsgKind::emote, "waves", false},
      {"unknown msgtype with url stays text", R"({"msgtype":"m.location","body":"x","url":"mxc://s/l"})",
       MsgKind::text, "x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new room for each case, so the empty timeline checked at the end speaks for this one
    // event.
    Room room("!r:s");
    auto m = messageFromEvent(room, event("m.room.message", "$e", "@a:s", c.content, 77));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, c.kind);
    EXPECT_EQ(m->body, c.body);
    EXPECT_EQ(m->media.has_value(), c.media);
    EXPECT_EQ(m->eventId, "$e");
    EXPECT_EQ(m->sender, "@a:s");
    EXPECT_EQ(m->ts, 77);
    EXPECT_FALSE(m->pending);
    EXPECT_TRUE(room.timeline.empty()) << "messageFromEvent never appends";
  }
}

TEST(MessageFromEvent, MediaFieldsAndFileNameFallback) {
  Room room("!r:s");
  auto m = messageFromEvent(room, event("m.room.message", "$e", "@a:s", R"({
      "msgtype":"m.audio","body":"voice message","url":"mxc://s/v",
      "info":{"mimetype":"audio/ogg","size":2048,"duration":3500.7,"w":"wide"},
      "org.matrix.msc3245.voice":{},"zentor.expires_at":1900000000000})"));
  ASSERT_TRUE(m && m->media);
  EXPECT_EQ(m->media->url, "mxc://s/v");
  EXPECT_EQ(m->media->mimeType, "audio/ogg");
  EXPECT_EQ(m->media->size, 2048);
  // The real 3500.7 is cut, not rounded, which would have given 3501.
  EXPECT_EQ(m->media->duration, 3500);
  EXPECT_EQ(m->media->width, std::nullopt) << "a width that is not a number reads as absent";
  EXPECT_EQ(m->media->fileName, "voice message") << "no filename: the body names the file";
  // The key's presence is what marks a voice message; its value here is just an empty object.
  EXPECT_TRUE(m->media->voice);
  EXPECT_EQ(m->media->expiresAt, 1900000000000);

  auto named = messageFromEvent(
      room, event("m.room.message", "$f", "@a:s", R"({"msgtype":"m.file","body":"see this","filename":"r.pdf","url":"mxc://s/f"})"));
  // With both fields present the filename wins, and the body stays free to be a caption.
  EXPECT_EQ(named->media->fileName, "r.pdf");
}

TEST(MessageFromEvent, SharedFieldsTransactionRedactionAndThread) {
  Room room("!r:s");
  Json e = event("m.room.message", "$e", "@me:s", R"({"msgtype":"m.text","body":"hi",
      "m.relates_to":{"rel_type":"m.thread","event_id":"$root","is_falling_back":true,
                      "m.in_reply_to":{"event_id":"$root"}}})");
  // Set after the event is built, because event writes no unsigned part. It brings the transaction
  // id and the thread's summary, which do not come from the content.
  e.as_object()["unsigned"] = j(R"({"transaction_id":"tvk5",
      "m.relations":{"m.thread":{"count":3,"latest_event":{"sender":"@b:s","origin_server_ts":9}}}})");
  auto m = messageFromEvent(room, e);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->txnId, "tvk5");
  EXPECT_EQ(m->threadRoot, "$root");
  // The fallback mark does not suppress replyTo, so code that wants to tell a real reply from a
  // fallback one has to look at this flag as well.
  EXPECT_TRUE(m->threadFallback);
  ASSERT_TRUE(m->replyTo) << "a thread message's in-reply-to still gives a reply reference";
  EXPECT_EQ(m->replyTo->eventId, "$root");
  ASSERT_TRUE(m->thread);
  EXPECT_EQ(m->thread->count, 3);
  EXPECT_EQ(m->thread->latestSender, "@b:s");

  // A deleted thread message keeps its place under the root but shows nothing of its content.
  Json gone = event("m.room.message", "$g", "@b:s",
                    R"({"body":"secret","url":"mxc://s/x","msgtype":"m.image",
                        "m.relates_to":{"rel_type":"m.thread","event_id":"$root"}})");
  // The redacted_because entry alone marks the event as deleted. Body, url and image type are
  // still in its content, so the checks below show that they are ignored while the thread relation
  // is read.
  gone.as_object()["unsigned"] = j(R"({"redacted_because":{"sender":"@mod:s"}})");
  auto r = messageFromEvent(room, gone);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->redacted);
  EXPECT_EQ(r->redactedBy, "@mod:s");
  EXPECT_EQ(r->body, "");
  // Back to plain text although the content says m.image, so nothing downstream expects media that
  // is no longer there.
  EXPECT_EQ(r->kind, MsgKind::text);
  EXPECT_FALSE(r->media);
  EXPECT_EQ(r->threadRoot, "$root");
}

TEST(MessageFromEvent, ReplyFallbackIsCutAndQuoteComesFromTimeline) {
  Room room("!r:s");
  // The reply events name only the id of $q, so the sender and the quoted words expected below can
  // come from nowhere but this loaded message.
  room.timeline.push_back(*messageFromEvent(room, text("$q", "@b:s", "original words")));
  auto reply = [&](const char* id, const char* target, const char* body) {
    JsonObject c;
    c["msgtype"] = "m.text";
    c["body"] = body;
    c["m.relates_to"] = j(std::string(R"({"m.in_reply_to":{"event_id":")") + target + "\"}}");
    // The reply is returned and not appended, so the timeline keeps only $q and the replies cannot
    // influence one another.
    return messageFromEvent(room, event("m.room.message", id, "@a:s", toJson(c)));
  };
  auto loaded = reply("$1", "$q", "> <@b:s> original words\n\nmy answer");
  // The quoted line and the blank line after it are removed, which leaves the text after "\n\n".
  EXPECT_EQ(loaded->body, "my answer");
  EXPECT_EQ(loaded->replyTo, (ReplyRef{"$q", "@b:s", "original words"}));

  auto missing = reply("$2", "$nope", "> quoted\n> more\n\nanswer\n\nsecond paragraph");
  EXPECT_EQ(missing->body, "answer\n\nsecond paragraph") << "only up to the first blank line is cut";
  // The target is not loaded, so only its id is known. Sender and quote stay empty instead of
  // being guessed from the quoted lines that were cut.
  EXPECT_EQ(missing->replyTo, (ReplyRef{"$nope", "", ""}));

  // Without a blank line nothing marks where the quote ends, so the body is kept whole rather than
  // emptied.
  EXPECT_EQ(reply("$3", "$q", "> no blank line here")->body, "> no blank line here");
  // Without a reply relation a quote is the user's own text.
  EXPECT_EQ(messageFromEvent(room, text("$4", "@a:s", "> quote\n\nmine"))->body, "> quote\n\nmine");
}

// The outer body "* x" stands for the fallback text and must not turn up in a result; the new text
// sits in m.new_content. mentions is inserted right after that body, so it must be empty or start
// with a comma.
Json editOf(const char* id, const char* sender, const char* target, const char* newBody, const char* mentions = "") {
  std::string c = std::string(R"({"msgtype":"m.text","body":"* x","m.relates_to":{"rel_type":"m.replace","event_id":")") +
                  target + R"("},"m.new_content":{"msgtype":"m.text","body":")" + newBody + "\"" + mentions + "}}";
  return event("m.room.message", id, sender, c);
}

TEST(MessageFromEvent, EditsOnlyFromTheSameSenderAndNeverALine) {
  Room room("!r:s");
  room.timeline.push_back(*messageFromEvent(room, text("$t", "@a:s", "first")));
  room.timeline.push_back(*messageFromEvent(room, text("$d", "@a:s", "")));
  // Sets the deleted state by hand. Together with the empty body this is how a redacted message
  // looks in the timeline.
  room.timeline.back().redacted = true;

  // The target is loaded and not deleted, so the differing sender is the only reason left to
  // refuse this edit.
  EXPECT_FALSE(messageFromEvent(room, editOf("$e1", "@mallory:s", "$t", "hijacked")));
  EXPECT_EQ(room.timeline[0].body, "first");
  EXPECT_FALSE(room.timeline[0].edited);

  // Here the sender does match, so it is the redacted flag that must stop the edit.
  EXPECT_FALSE(messageFromEvent(room, editOf("$e2", "@a:s", "$d", "revived")));
  EXPECT_EQ(room.timeline[1].body, "") << "a deleted message stays deleted";

  EXPECT_FALSE(messageFromEvent(room, editOf("$e3", "@a:s", "$t", "second")));
  // The new text comes from m.new_content, without the leading star of the outer body.
  EXPECT_EQ(room.timeline[0].body, "second");
  EXPECT_TRUE(room.timeline[0].edited);

  // An edit of a message that is not loaded waits for it, and nothing is added.
  EXPECT_FALSE(messageFromEvent(room, editOf("$e4", "@a:s", "$gone", "x")));
  // Still only $t and $d: neither the refused, the applied nor the waiting edit has become a
  // message.
  EXPECT_EQ(room.timeline.size(), 2u);

  // A deleted edit is not a line of its own either.
  Json deletedEdit = editOf("$e5", "@a:s", "$t", "x");
  deletedEdit.as_object()["unsigned"] = j(R"({"redacted_because":{"sender":"@a:s"}})");
  // Returning nothing matters here: treated as an ordinary deleted message, it would show up as an
  // empty line in the room.
  EXPECT_FALSE(messageFromEvent(room, deletedEdit));
}

// Servers bundle the latest edit with the original ("unsigned" "m.relations" "m.replace"), so a
// message read from an older page or fetched on its own shows its current text.
TEST(MessageFromEvent, BundledLatestEditGivesTheCurrentText) {
  // The original with the given bundled edit (and more of its "unsigned" object).
  auto original = [](const std::string& bundle, const std::string& unsignedExtra = "") {
    // unsignedExtra goes between age and m.relations, so it must be empty or start with a comma.
    return j(R"({"type":"m.room.message","event_id":"$original","sender":"@alice:example.org",
                 "origin_server_ts":1432735824653,"room_id":"!room:example.org",
                 "content":{"msgtype":"m.text","body":"I really like cake"},
                 "unsigned":{"age":1234)" + unsignedExtra + R"(,"m.relations":{"m.replace":)" + bundle + "}}}");
  };
  // The outer body begins with "* " and the one in m.new_content does not, so the expected text
  // tells which of them was read.
  const std::string fullEdit = R"({"event_id":"$latest_edit","origin_server_ts":1432735900000,
      "sender":"@alice:example.org","type":"m.room.message","room_id":"!room:example.org",
      "content":{"msgtype":"m.text","body":"* I really like *chocolate* cake, @bob:example.org",
                 "m.new_content":{"msgtype":"m.text","body":"I really like *chocolate* cake, @bob:example.org",
                                  "m.mentions":{"user_ids":["@bob:example.org"]}},
                 "m.relates_to":{"rel_type":"m.replace","event_id":"$original"}}})";
  struct Case {
    const char* name;
    Json event;
    std::string body;
    bool edited;
    std::vector<std::string> mentioned;
  };
  // edited can be true while the body stays the same: a bundle without any content means the new
  // text is already in place, so only the mark is taken. A bundle that has a content but no
  // m.new_content leaves the message unedited.
  const Case cases[] = {
      {"the edit event in full", original(fullEdit), "I really like *chocolate* cake, @bob:example.org", true,
       {"@bob:example.org"}},
      {"an edit by someone else", original(R"({"event_id":"$e","origin_server_ts":1432735900000,
           "sender":"@mallory:example.org","type":"m.room.message",
           "content":{"body":"* hijacked","m.new_content":{"body":"hijacked"},
                      "m.relates_to":{"rel_type":"m.replace","event_id":"$original"}}})"),
       "I really like cake", false, {}},
      {"only the edit's id, time and sender (older servers served the new content in place)",
       original(R"({"event_id":"$e","origin_server_ts":1432735900000,"sender":"@alice:example.org"})"),
       "I really like cake", true, {}},
      {"an edit without new content", original(R"({"event_id":"$e","origin_server_ts":1432735900000,
           "sender":"@alice:example.org","type":"m.room.message","content":{"body":"* ?"}})"),
       "I really like cake", false, {}},
      {"a deleted original stays deleted", original(fullEdit, R"(,"redacted_because":{"sender":"@alice:example.org"})"),
       "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The timeline stays empty, since the bundled edit comes with its original and needs no loaded
    // target.
    Room room("!room:example.org");
    auto m = messageFromEvent(room, c.event);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->body, c.body);
    EXPECT_EQ(m->edited, c.edited);
    // In the first case the mention exists only inside m.new_content, so an edit must bring its
    // mentions along with its text.
    EXPECT_EQ(m->mentions.userIds, c.mentioned);
  }
}

TEST(MessageFromEvent, EditsWaitingForTheirTargetAreBounded) {
  Room room("!r:s");
  for (int i = 0; i < 301; ++i) {
    std::string n = std::to_string(i);
    // The temporary strings live until the end of the whole expression, by which time editOf has
    // copied them into the event.
    EXPECT_FALSE(messageFromEvent(room, editOf(("$e" + n).c_str(), "@a:s", ("$t" + n).c_str(), "new")));
  }
  // Targets $t0 to $t300 all fit; the bound is not reached before one more arrives.
  EXPECT_EQ(room.pendingEdits.size(), 301u);
  EXPECT_TRUE(room.pendingEdits.contains("$t0"));
  // Another edit of a target already waiting evicts nothing.
  messageFromEvent(room, editOf("$again", "@a:s", "$t0", "newer"));
  // The lookup of the target has to come before making room, or an edit for a known target would
  // cost another one its place.
  EXPECT_EQ(room.pendingEdits.size(), 301u);
  // The 302nd distinct target evicts the oldest one.
  messageFromEvent(room, editOf("$e301", "@a:s", "$t301", "new"));
  EXPECT_EQ(room.pendingEdits.size(), 301u);
  // The newer edit did not renew the place of $t0: it still counts as the oldest target and is the
  // first to go.
  EXPECT_FALSE(room.pendingEdits.contains("$t0"));
  EXPECT_TRUE(room.pendingEdits.contains("$t1"));
  EXPECT_TRUE(room.pendingEdits.contains("$t301"));
}

TEST(MessageFromEvent, EditedMentionsDropHereWhileUnreachable) {
  Room room("!r:s");
  room.timeline.push_back(*messageFromEvent(room, text("$t", "@a:s", "first")));
  messageFromEvent(room, editOf("$e", "@a:s", "$t", "@here look", R"(,"m.mentions":{"user_ids":["@b:s"],"zentor.here":true})"),
                   /*hereActive=*/false);
  // Only the here mention is dropped; the user named in the same edit is still mentioned.
  EXPECT_EQ(room.timeline[0].mentions.userIds, std::vector<std::string>{"@b:s"});
  EXPECT_FALSE(room.timeline[0].mentions.here);

  messageFromEvent(room, editOf("$e2", "@a:s", "$t", "@here look", R"(,"m.mentions":{"zentor.here":true})"), true);
  // The previous edit left the flag false, so this shows that each edit sets it again according to
  // the hereActive it is given.
  EXPECT_TRUE(room.timeline[0].mentions.here);
}

TEST(MessageFromEvent, StickerIsAnImageWithOnlyItsUrl) {
  Room room("!r:s");
  auto m = messageFromEvent(room, event("m.sticker", "$s", "@a:s",
                                        R"({"body":"wave","url":"mxc://s/w","info":{"w":100,"mimetype":"image/png"},
                                            "m.relates_to":{"m.in_reply_to":{"event_id":"$x"}}})"));
  ASSERT_TRUE(m && m->media);
  EXPECT_EQ(m->kind, MsgKind::image);
  EXPECT_EQ(m->body, "wave");
  // The expected value sets nothing but the url, so the width and mimetype given in info must not
  // appear in the result.
  EXPECT_EQ(*m->media, MediaRef{.url = "mxc://s/w"});
  // A sticker's relations are not read, even though this one carries a valid reply.
  EXPECT_FALSE(m->replyTo);
}

TEST(MessageFromEvent, ReactionsRecordedOnceOrWaitForTheirTarget) {
  Room room("!r:s");
  room.timeline.push_back(*messageFromEvent(room, text("$t", "@a:s", "hi")));
  EXPECT_FALSE(messageFromEvent(room, reaction("$r1", "@b:s", "$t", "👍")));
  // The same event id a second time, as when an event is delivered again. It must not count as a
  // second reaction.
  EXPECT_FALSE(messageFromEvent(room, reaction("$r1", "@b:s", "$t", "👍")));
  ASSERT_EQ(room.timeline[0].reactions.size(), 1u);
  EXPECT_EQ(room.timeline[0].reactions[0].count(), 1u);
  // The id of the reaction event has to be kept per sender, because in Matrix a reaction is taken
  // back by redacting that event.
  EXPECT_EQ(room.timeline[0].reactions[0].myEventId("@b:s"), "$r1");

  messageFromEvent(room, reaction("$r2", "@b:s", "$t", ""));
  EXPECT_EQ(room.timeline[0].reactions.size(), 1u) << "an empty key is ignored";

  Json redacted = reaction("$r3", "@c:s", "$t", "🎉");
  // An empty object is enough: the key's presence marks the deletion, even when it names no
  // sender.
  redacted.as_object()["unsigned"] = j(R"({"redacted_because":{}})");
  messageFromEvent(room, redacted);
  EXPECT_EQ(room.timeline[0].reactions.size(), 1u) << "a deleted reaction is ignored";

  messageFromEvent(room, reaction("$p1", "@b:s", "$later", "❤"));
  // Repeats $p1 while its target is still missing, so the check for duplicates has to cover the
  // waiting list too.
  messageFromEvent(room, reaction("$p1", "@b:s", "$later", "❤"));
  messageFromEvent(room, reaction("$p2", "@c:s", "$later", "❤"));
  const auto* waiting = room.pendingReactions.find("$later");
  ASSERT_TRUE(waiting);
  // Two entries from three events, in order of arrival, each with the event id, key and sender
  // needed to record it later.
  EXPECT_EQ(*waiting, (std::vector<PendingReaction>{{"$p1", "❤", "@b:s"}, {"$p2", "❤", "@c:s"}}));
}

TEST(MessageFromEvent, PendingReactionTargetsAreBounded) {
  Room room("!r:s");
  for (int i = 0; i < 301; ++i) {
    std::string n = std::to_string(i);
    messageFromEvent(room, reaction("$r" + n, "@b:s", "$t" + n, "x"));
  }
  EXPECT_EQ(room.pendingReactions.size(), 301u);
  EXPECT_TRUE(room.pendingReactions.contains("$t0"));
  // One more reaction to a target already waiting evicts nothing.
  messageFromEvent(room, reaction("$again", "@c:s", "$t0", "y"));
  EXPECT_EQ(room.pendingReactions.size(), 301u);
  // Both reactions wait under one target, so the bound counts targets and not single reactions.
  EXPECT_EQ(room.pendingReactions.find("$t0")->size(), 2u);
  // The 302nd distinct target evicts the oldest one.
  messageFromEvent(room, reaction("$r301", "@b:s", "$t301", "x"));
  EXPECT_EQ(room.pendingReactions.size(), 301u);
  // A later reaction to $t0 did not make it younger, so it leaves first and takes both of its
  // waiting reactions with it.
  EXPECT_FALSE(room.pendingReactions.contains("$t0"));
  EXPECT_TRUE(room.pendingReactions.contains("$t1"));
  EXPECT_TRUE(room.pendingReactions.contains("$t301"));
}

TEST(MessageFromEvent, BadInputIsSkippedOrReadLeniently) {
  Room room("!r:s");
  // A full copy, so the comparison below covers the whole room, including its waiting lists, and
  // not just the timeline.
  Room before = room;
  // No type, no id, a type that is not a string, not an object at all: nothing, nothing changed.
  EXPECT_FALSE(messageFromEvent(room, j(R"({"event_id":"$x","sender":"@a:s","content":{"body":"hi"}})")));
  EXPECT_FALSE(messageFromEvent(room, j(R"({"type":"m.room.message","sender":"@a:s","content":{"body":"hi"}})")));
  EXPECT_FALSE(messageFromEvent(room, j(R"({"type":7,"event_id":"$x"})")));
  EXPECT_FALSE(messageFromEvent(room, j(R"([1,2])")));
  EXPECT_FALSE(messageFromEvent(room, j(R"("m.room.message")")));
  EXPECT_FALSE(messageFromEvent(room, state("com.example.unknown", "$u", "@a:s", "", R"({"x":1})")));
  EXPECT_EQ(room, before);

  // A timestamp that is not a number costs the time, not the message.
  Json odd = text("$o", "@a:s", "still here");
  // Overwrites the number that text has set, leaving the rest of the event valid.
  odd.as_object()["origin_server_ts"] = "yesterday";
  auto m = messageFromEvent(room, odd);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->body, "still here");
  // Zero is what an unreadable time becomes, so code that sorts or shows times can meet it in a
  // message.
  EXPECT_EQ(m->ts, 0);

  // Wrong types inside: sender, content and body read as absent.
  auto weird = messageFromEvent(room, j(R"({"type":"m.room.message","event_id":"$w","sender":5,"content":"x"})"));
  // The type and the id are both proper strings here. Those are the fields a message cannot do
  // without, as the skipped events above show.
  ASSERT_TRUE(weird);
  EXPECT_EQ(weird->sender, "");
  EXPECT_EQ(weird->body, "");
  EXPECT_EQ(weird->kind, MsgKind::text);
}

}  // namespace
}  // namespace tolvek
