// The sidebar's one-line room previews and time labels, in both languages.
#include <gtest/gtest.h>

#include <string>

#include "core/model/labels.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "shell/room_preview.h"

namespace tolvek {
namespace {

constexpr const char* kMe = "@me:h";
constexpr const char* kBob = "@bob:h";

// The user's own display name is "Eu", which no expected preview contains: own messages must read
// "Você" or "You", so a preview using the member's name would fail.
Room lobby() {
  Room room("!lobby:h");
  room.membership = Membership::join;
  MemberInit bob;
  bob.displayName = "Bob";
  room.members.put(kBob, Member(Membership::join, kBob, bob));
  MemberInit me;
  me.displayName = "Eu";
  room.members.put(kMe, Member(Membership::join, kMe, me));
  return room;
}

Message msg(std::string body, MsgKind kind, std::string sender, MessageInit init = {}) {
  return Message(std::move(body), "$e", kind, std::move(sender), 1700000000000, std::nullopt, std::move(init));
}

MessageInit failed() {
  MessageInit i;
  i.failed = true;
  return i;
}
MessageInit redacted(bool isFailed = false) {
  MessageInit i;
  i.redacted = true;
  i.failed = isFailed;
  return i;
}

// The sender leads with a colon, except in an emote, where the name runs into the sentence. Text
// loses its markup and line breaks, a file name keeps its asterisks, and an image is named by a
// word instead of its file. Deletion wins over failure, and failure shows on the user's own
// messages only.
TEST(RoomPreview, OneLineByKindInBothLanguages) {
  const auto& pt = lookupAppLocalizations("pt");
  const auto& en = lookupAppLocalizations("en");
  struct Case {
    Message message;
    std::string pt, en;
    bool notSent = false;
  } cases[] = {
      {msg("olá **mundo**", MsgKind::text, kBob), "Bob: olá mundo", "Bob: olá mundo"},
      {msg("linha um\nlinha dois", MsgKind::text, kMe), "Você: linha um linha dois", "You: linha um linha dois"},
      {msg("aviso", MsgKind::notice, kBob), "Bob: aviso", "Bob: aviso"},
      {msg("acena", MsgKind::emote, kBob), "Bob acena", "Bob acena"},
      {msg("img.png", MsgKind::image, kBob), "Bob: foto", "Bob: photo"},
      {msg("relatorio.pdf", MsgKind::file, kMe), "Você: relatorio.pdf", "You: relatorio.pdf"},
      {msg("**nota**.ogg", MsgKind::audio, kBob), "Bob: **nota**.ogg", "Bob: **nota**.ogg"},
      {msg("clip.webm", MsgKind::video, kBob), "Bob: clip.webm", "Bob: clip.webm"},
      {msg("texto", MsgKind::text, kBob, redacted()), "Bob: Mensagem apagada", "Bob: Message deleted"},
      {msg("meu", MsgKind::text, kMe, redacted()), "Você: Mensagem apagada", "You: Message deleted"},
      {msg("ops *x*", MsgKind::text, kMe, failed()), "Não enviada: ops x", "Not sent: ops x", true},
      {msg("dele", MsgKind::text, kBob, failed()), "Bob: dele", "Bob: dele"},
      {msg("apagada", MsgKind::text, kMe, redacted(true)), "Você: Mensagem apagada", "You: Message deleted"},
  };
  // Each case gets a fresh lobby, so its message is the whole timeline and no earlier one can
  // supply the preview.
  for (auto& c : cases) {
    Room room = lobby();
    room.timeline.push_back(c.message);
    EXPECT_EQ(previewOf(pt, room, kMe), c.pt) << c.message.body;
    EXPECT_EQ(previewOf(en, room, kMe), c.en) << c.message.body;
    EXPECT_EQ(isPreviewNotSent(room, kMe), c.notSent) << c.message.body;
  }
}

TEST(RoomPreview, SystemEventsKeepTheirSentenceEvenWhenDeleted) {
  const auto& en = lookupAppLocalizations("en");
  Room room = lobby();
  MessageInit init;
  init.system = SystemEvent::joined;
  init.systemArgs = {kBob};
  // On an ordinary message this flag would replace the text with "Message deleted".
  init.redacted = true;
  room.timeline.push_back(msg("", MsgKind::member, kBob, init));
  // The expected sentence comes from the same function the preview is compared with, so it is
  // first checked for "joined"; two empty strings could otherwise pass as equal.
  const std::string sentence = systemText(en, room.timeline.back(), &room);
  EXPECT_NE(sentence.find("joined"), std::string::npos) << sentence;
  EXPECT_EQ(previewOf(en, room, kMe), sentence);
}

TEST(RoomPreview, EmptyWithoutAPreviewOrWhenNotJoined) {
  const auto& pt = lookupAppLocalizations("pt");
  Room room = lobby();
  EXPECT_EQ(previewOf(pt, room, kMe), "");
  EXPECT_FALSE(isPreviewNotSent(room, kMe));
  room.timeline.push_back(msg("oi", MsgKind::text, kBob));
  room.timeline.push_back(msg("", MsgKind::other, kBob));
  EXPECT_EQ(previewOf(pt, room, kMe), "Bob: oi") << "messages of kind other are never the preview";
  // The timeline still holds "oi", so the membership alone empties the preview.
  for (Membership m : {Membership::invite, Membership::leave, Membership::ban}) {
    room.membership = m;
    EXPECT_EQ(previewOf(pt, room, kMe), "");
  }
}

// A date from an earlier year is written in the order of the language, day first in Portuguese and
// month first in English, while a moment of the same day gives a clock time.
TEST(RoomPreview, TimeLabelsFollowTheLanguage) {
  const auto& pt = lookupAppLocalizations("pt");
  const auto& en = lookupAppLocalizations("en");
  // Noon UTC leaves the same calendar day in every zone from -11 to +11.
  const int64_t now = 1736942400000;        // 2025-01-15 12:00 UTC
  const int64_t lastYear = 1704110400000;   // 2024-01-01 12:00 UTC
  EXPECT_EQ(timeLabel(pt, lastYear, now), "01/01/24");
  EXPECT_EQ(timeLabel(en, lastYear, now), "1/1/24");
  // Zero stands for no time and gives no label, not a date in 1970.
  EXPECT_EQ(timeLabel(pt, 0, now), "");
  // Only the colon is checked, because the hour depends on the time zone of the machine.
  EXPECT_NE(timeLabel(pt, now, now).find(':'), std::string::npos);
}

}  // namespace
}  // namespace tolvek
