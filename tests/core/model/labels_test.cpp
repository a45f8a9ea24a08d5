/*
 * Checks the functions that turn model values into words for the user, in Portuguese and in
 * English. Most tests are tables: a row holds an input and the text expected in each language, and
 * one loop makes the same call with both localizations, naming the row if it fails. User names
 * come from the People singleton, which SetUp fills and TearDown clears, so an id not taught there
 * shows up as a handle. The fixture's builders supply rooms that differ in kind and power levels,
 * and systemLine supplies the system messages. Rooms and messages are passed in directly, without
 * a sync or a store.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/labels.h"
#include "core/model/message.h"
#include "core/model/people.h"
#include "core/model/presence.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"

namespace tolvek {
namespace {

const AppLocalizations& pt() { return lookupAppLocalizations("pt"); }
const AppLocalizations& en() { return lookupAppLocalizations("en"); }

// Ana and Bruno are known by name; the server part is where internal ids are looked up.
class LabelsTest : public testing::Test {
 protected:
  // People is shared by the whole process, so it is cleared before it is filled; a name learnt by
  // an earlier test could otherwise change a sentence here.
  void SetUp() override {
    People::instance().clear();
    People::instance().learn("@ana:tolvek.example", std::string("Ana Souza"), std::string("ana"));
    People::instance().learn("@bruno:tolvek.example", std::string("Bruno"), std::string("bruno"));
    // Carla has no user name, and her local part says nothing to a reader. The test on system
    // arguments finds her from the bare "4711".
    People::instance().learn("@4711:tolvek.example", std::string("Carla"), std::nullopt);
  }
  void TearDown() override { People::instance().clear(); }

  // The levels 50, 100 and 150 lie on both sides of the step from moderator to administrator
  // wording. Bruno has no entry, so he stands for a member at the default level.
  static Room group() {
    Room r("!group:tolvek.example");
    r.powerUsers.put("@mod:tolvek.example", 50);
    r.powerUsers.put("@admin:tolvek.example", 100);
    r.powerUsers.put("@owner:tolvek.example", 150);
    return r;
  }
  // The room type is enough for roomKindOf to answer "channel"; no parent group is needed.
  static Room channel() {
    Room r("!channel:tolvek.example");
    r.roomType = "zentor.channel";
    return r;
  }
  static Room direct() {
    Room r("!dm:tolvek.example");
    r.isDirect = true;
    return r;
  }

  // Builds a system message with a decoy body: if systemText used the body instead of the event
  // and its arguments, the expected sentences would not match. The sender matters as well, because
  // a bare local part in the arguments is completed with the sender's server.
  static Message systemLine(SystemEvent event, std::vector<std::string> args,
                            std::string sender = "@ana:tolvek.example") {
    MessageInit init;
    init.system = event;
    init.systemArgs = std::move(args);
    // Relies on the declaration order of SystemEvent: values up to and including banned become
    // member lines, later ones room changes. A new member event added after banned would get the
    // wrong kind here.
    const MsgKind kind = event <= SystemEvent::banned ? MsgKind::member : MsgKind::roomChange;
    return Message("fallback body", "$sys", kind, std::move(sender), 1000, std::nullopt, std::move(init));
  }
};

TEST_F(LabelsTest, SystemSentencesNameTheUsersInBothLanguages) {
  const Room room = group();
  struct Case {
    SystemEvent event;
    std::vector<std::string> args;
    const char* pt;
    const char* en;
  };
  const std::string ana = "@ana:tolvek.example";
  const std::string bruno = "@bruno:tolvek.example";
  // The first argument is the person the sentence starts with, the second the target or the new
  // value. In the declinedInvite and left rows the sender is still Ana but the sentence says
  // Bruno, so the name comes from the arguments. The pinned row passes an event id that the
  // sentence leaves out.
  const Case cases[] = {
      {SystemEvent::joined, {ana}, "Ana Souza entrou", "Ana Souza joined"},
      {SystemEvent::invited, {ana, bruno}, "Ana Souza convidou Bruno", "Ana Souza invited Bruno"},
      {SystemEvent::unbanned, {ana, bruno}, "Ana Souza desbaniu Bruno", "Ana Souza unbanned Bruno"},
      {SystemEvent::declinedInvite, {bruno}, "Bruno recusou o convite", "Bruno declined the invite"},
      {SystemEvent::left, {bruno}, "Bruno saiu", "Bruno left"},
      {SystemEvent::removed, {ana, bruno}, "Ana Souza removeu Bruno", "Ana Souza removed Bruno"},
      {SystemEvent::banned, {ana, bruno}, "Ana Souza baniu Bruno", "Ana Souza banned Bruno"},
      {SystemEvent::roomNameRemoved, {ana}, "Ana Souza removeu o nome do grupo", "Ana Souza removed the group name"},
      {SystemEvent::roomRenamed, {ana, "Lobby"}, "Ana Souza mudou o nome do grupo para “Lobby”",
       "Ana Souza renamed the group to “Lobby”"},
      {SystemEvent::topicChanged, {ana}, "Ana Souza mudou o tópico", "Ana Souza changed the topic"},
      {SystemEvent::roomAvatarChanged, {ana}, "Ana Souza mudou a foto do grupo", "Ana Souza changed the group picture"},
      {SystemEvent::pinned, {ana, "$pinned-event"}, "Ana Souza fixou uma mensagem", "Ana Souza pinned a message"},
  };
  for (const auto& c : cases) {
    const Message m = systemLine(c.event, c.args);
    EXPECT_EQ(systemText(pt(), m, &room), c.pt) << systemEventName(c.event);
    EXPECT_EQ(systemText(en(), m, &room), c.en) << systemEventName(c.event);
    // A row shows system lines by their sentence.
    EXPECT_EQ(messageText(en(), m, room), c.en) << systemEventName(c.event);
  }
}

// The room decides the noun in a system sentence: group, channel or, for the kind "other",
// conversation. The same message is therefore worded differently depending on the room passed with
// it.
TEST_F(LabelsTest, RoomKindWordFollowsTheRoom) {
  const Room groupRoom = group();
  const Room channelRoom = channel();
  const Room directRoom = direct();
  // Both marks are set on this room, and isDirect wins over the channel type: the kind is "other",
  // not "channel".
  Room directChannel = channel();
  directChannel.isDirect = true;
  struct Case {
    const char* what;
    const Room* room;
    const char* kind;
    const char* renamedPt;
    const char* renamedEn;
    const char* pictureEn;
  };
  // A null room is valid input and reads like a direct chat, so a line can be worded before its
  // room is known.
  const Case cases[] = {
      {"group", &groupRoom, "group", "Ana Souza mudou o nome do grupo para “Sala”", "Ana Souza renamed the group to “Sala”",
       "Ana Souza changed the group picture"},
      {"channel", &channelRoom, "channel", "Ana Souza mudou o nome do canal para “Sala”",
       "Ana Souza renamed the channel to “Sala”", "Ana Souza changed the channel picture"},
      {"direct chat", &directRoom, "other", "Ana Souza mudou o nome da conversa para “Sala”",
       "Ana Souza renamed the conversation to “Sala”", "Ana Souza changed the conversation picture"},
      {"direct chat that is a channel", &directChannel, "other", "Ana Souza mudou o nome da conversa para “Sala”",
       "Ana Souza renamed the conversation to “Sala”", "Ana Souza changed the conversation picture"},
      {"no room", nullptr, "other", "Ana Souza mudou o nome da conversa para “Sala”",
       "Ana Souza renamed the conversation to “Sala”", "Ana Souza changed the conversation picture"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roomKindOf(c.room), c.kind) << c.what;
    const Message renamed = systemLine(SystemEvent::roomRenamed, {"@ana:tolvek.example", "Sala"});
    EXPECT_EQ(systemText(pt(), renamed, c.room), c.renamedPt) << c.what;
    EXPECT_EQ(systemText(en(), renamed, c.room), c.renamedEn) << c.what;
    const Message picture = systemLine(SystemEvent::roomAvatarChanged, {"@ana:tolvek.example"});
    EXPECT_EQ(systemText(en(), picture, c.room), c.pictureEn) << c.what;
  }
  // Removing a name is a separate sentence from renaming, so its noun is checked separately for a
  // channel and a direct chat.
  EXPECT_EQ(systemText(pt(), systemLine(SystemEvent::roomNameRemoved, {"@ana:tolvek.example"}), &channelRoom),
            "Ana Souza removeu o nome do canal");
  EXPECT_EQ(systemText(en(), systemLine(SystemEvent::roomNameRemoved, {"@ana:tolvek.example"}), &directRoom),
            "Ana Souza removed the conversation name");
}

TEST_F(LabelsTest, SystemArgumentsAreLookedUpOrShownAsTheyAre) {
  const Room room = group();
  // An internal local part is looked up on the sender's server.
  EXPECT_EQ(systemText(en(), systemLine(SystemEvent::joined, {"4711"}, "@4711:tolvek.example"), &room), "Carla joined");
  // Plain text stays as it is; an unknown full id shows the handle from its local part.
  EXPECT_EQ(systemText(en(), systemLine(SystemEvent::invited, {"Ana", "@dora:other.example"}), &room),
            "Ana invited dora");
  // Missing arguments are empty, not the fallback body.
  EXPECT_EQ(systemText(en(), systemLine(SystemEvent::invited, {"@ana:tolvek.example"}), &room), "Ana Souza invited ");
  // With no arguments the name slot is filled with empty text, and the space before the verb
  // stays.
  EXPECT_EQ(systemText(pt(), systemLine(SystemEvent::left, {}), &room), " saiu");
  // The new name is shown unchanged: neither looked up nor filled in as a placeholder.
  EXPECT_EQ(systemText(en(), systemLine(SystemEvent::roomRenamed, {"@ana:tolvek.example", "@bruno:tolvek.example"}), &room),
            "Ana Souza renamed the group to “@bruno:tolvek.example”");
  // The new name is user text that happens to look like placeholders. Replacing arguments one
  // after another in the growing sentence could fill in the {A} that came from the name.
  EXPECT_EQ(systemText(pt(), systemLine(SystemEvent::roomRenamed, {"@ana:tolvek.example", "{A} e {K}"}), &room),
            "Ana Souza mudou o nome do grupo para “{A} e {K}”");
  // A message without a system event shows its body.
  const Message plain("olá {A}", "$m", MsgKind::text, "@ana:tolvek.example", 1000, std::nullopt);
  EXPECT_EQ(systemText(pt(), plain, &room), "olá {A}");
}

TEST_F(LabelsTest, DeletedTextSaysWhoDeletedIt) {
  const Room room = group();
  struct Case {
    const char* what;
    std::optional<std::string> redactedBy;
    const char* pt;
    const char* en;
  };
  // The sender's own deletion and an unknown deleter give the plain wording. For anyone else the
  // level decides: 100 and above say administrator, and below that the word is moderator. Bruno
  // has no level entry and still gets "moderator", so that word is the fallback and no proof of
  // rank.
  const Case cases[] = {
      {"by the sender, an administrator", "@admin:tolvek.example", "Mensagem apagada", "Message deleted"},
      {"by someone unknown", std::nullopt, "Mensagem apagada", "Message deleted"},
      {"by a moderator at 50", "@mod:tolvek.example", "Mensagem apagada por um moderador",
       "Message deleted by a moderator"},
      {"by a member at the default level", "@bruno:tolvek.example", "Mensagem apagada por um moderador",
       "Message deleted by a moderator"},
      {"by an administrator at 100", "@admin:tolvek.example", "Mensagem apagada por um administrador",
       "Message deleted by an administrator"},
      {"by the owner at 150", "@owner:tolvek.example", "Mensagem apagada por um administrador",
       "Message deleted by an administrator"},
  };
  // Goes by index because the first row needs another sender. There the administrator deletes
  // their own message, and the plain wording must win over level 100. A row inserted before it
  // would break this link.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    MessageInit init;
    init.redacted = true;
    init.redactedBy = c.redactedBy;
    // The first case is the administrator's own message.
    const std::string sender = i == 0 ? "@admin:tolvek.example" : "@ana:tolvek.example";
    // The body is empty, so the text can come only from the redaction fields.
    const Message m("", "$gone", MsgKind::text, sender, 1000, std::nullopt, init);
    EXPECT_EQ(deletedText(pt(), m, room), c.pt) << c.what;
    EXPECT_EQ(deletedText(en(), m, room), c.en) << c.what;
    EXPECT_EQ(messageText(en(), m, room), c.en) << c.what;
  }
  // Neither redacted nor a system line, so messageText gives back the body unchanged.
  const Message kept("still here", "$m", MsgKind::text, "@ana:tolvek.example", 1000, std::nullopt);
  EXPECT_EQ(messageText(pt(), kept, room), "still here");
}

TEST_F(LabelsTest, ReplyQuoteShowsWhatTheAnsweredMessageIs) {
  const Room room = group();
  // The excerpt stored in the reply is the fallback for an answered message that is not loaded.
  // Once the message is there, its current state counts, so a later deletion shows in the quote.
  ReplyRef reply{"$answered", "@ana:tolvek.example", "the stored excerpt"};
  MediaRef photo{"mxc://tolvek.example/p"};
  photo.fileName = "photo.png";
  MediaRef document{"mxc://tolvek.example/d"};
  document.fileName = "report.pdf";
  MediaRef unnamed{"mxc://tolvek.example/u"};

  MessageInit redacted;
  redacted.redacted = true;
  redacted.redactedBy = "@mod:tolvek.example";
  MessageInit image;
  image.media = photo;
  MessageInit file;
  file.media = document;
  MessageInit noName;
  noName.media = unnamed;
  const Message deleted("", "$answered", MsgKind::text, "@ana:tolvek.example", 1, std::nullopt, redacted);
  const Message picture("photo.png", "$answered", MsgKind::image, "@ana:tolvek.example", 1, std::nullopt, image);
  // Body and file name differ on purpose of the check: the row for a file expects report.pdf,
  // which proves that the name is used and not the body.
  const Message attachment("body of file", "$answered", MsgKind::file, "@ana:tolvek.example", 1, std::nullopt, file);
  // Media without a file name falls back to the message body.
  const Message bare("voice body", "$answered", MsgKind::audio, "@ana:tolvek.example", 1, std::nullopt, noName);
  const Message text("just text", "$answered", MsgKind::text, "@ana:tolvek.example", 1, std::nullopt);

  struct Case {
    const char* what;
    const Message* answered;
    const char* pt;
    const char* en;
  };
  // An image is quoted with a word although it has a file name. The deleted row expects the same
  // wording as deletedText, including the step from moderator to administrator, which needs the
  // room's power levels.
  const Case cases[] = {
      {"not loaded", nullptr, "the stored excerpt", "the stored excerpt"},
      {"deleted by a moderator", &deleted, "Mensagem apagada por um moderador", "Message deleted by a moderator"},
      {"an image", &picture, "Imagem", "Image"},
      {"a file", &attachment, "report.pdf", "report.pdf"},
      {"media without a name", &bare, "voice body", "voice body"},
      {"text", &text, "just text", "just text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replyQuoteText(pt(), reply, c.answered, room), c.pt) << c.what;
    EXPECT_EQ(replyQuoteText(en(), reply, c.answered, room), c.en) << c.what;
  }
  // With neither a message nor an excerpt the quote is empty text, not a placeholder.
  reply.body = "";
  EXPECT_EQ(replyQuoteText(en(), reply, nullptr, room), "");
}

TEST_F(LabelsTest, NamesJoinWithoutACommaBeforeTheLast) {
  struct Case {
    std::vector<std::string> names;
    const char* pt;
    const char* en;
  };
  // Commas stand between all names but the last two, which are joined by the language's word: x,
  // y, z gives "x, y" and then " e z" or " and z". The third row shows that a name is neither
  // trimmed nor split at a comma of its own.
  const Case cases[] = {
      {{}, "", ""},
      {{"x"}, "x", "x"},
      {{" x, y "}, " x, y ", " x, y "},
      {{"x", "y"}, "x e y", "x and y"},
      {{"x", "y", "z"}, "x, y e z", "x, y and z"},
      {{"Ana", "Bruno", "Carla", "Dora"}, "Ana, Bruno, Carla e Dora", "Ana, Bruno, Carla and Dora"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joinNames(pt(), c.names), c.pt) << c.en;
    EXPECT_EQ(joinNames(en(), c.names), c.en) << c.en;
  }
}

TEST_F(LabelsTest, PresenceWords) {
  struct Case {
    Presence presence;
    const char* pt;
    const char* en;
    const char* peerPt;
    const char* peerEn;
  };
  // Invisible is the row where the two labels differ: in English the user reads "Invisible" about
  // themselves, but a peer label must say "Offline", or it would give the state away. In
  // Portuguese both say "Offline".
  const Case cases[] = {
      {Presence::online, "Online", "Online", "Online", "Online"},
      {Presence::away, "Ausente", "Away", "Ausente", "Away"},
      {Presence::dnd, "Silencioso", "Do not disturb", "Silencioso", "Do not disturb"},
      {Presence::invisible, "Offline", "Invisible", "Offline", "Offline"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(presenceLabel(pt(), c.presence), c.pt) << presenceName(c.presence);
    EXPECT_EQ(presenceLabel(en(), c.presence), c.en) << presenceName(c.presence);
    EXPECT_EQ(peerPresenceLabel(pt(), c.presence), c.peerPt) << presenceName(c.presence);
    EXPECT_EQ(peerPresenceLabel(en(), c.presence), c.peerEn) << presenceName(c.presence);
  }
}

TEST_F(LabelsTest, MediaFoldersAndUpdateFailures) {
  struct Folder {
    MediaCategory category;
    const char* pt;
    const char* en;
  };
  const Folder folders[] = {
      {MediaCategory::image, "Imagens", "Images"},
      {MediaCategory::video, "Vídeos", "Videos"},
      {MediaCategory::audio, "Áudio", "Audio"},
      {MediaCategory::file, "Arquivos", "Files"},
  };
  for (const auto& f : folders) {
    EXPECT_EQ(mediaFolderName(pt(), f.category), f.pt) << f.en;
    EXPECT_EQ(mediaFolderName(en(), f.category), f.en) << f.en;
  }
  struct Mime {
    std::optional<std::string> mime;
    MediaCategory category;
  };
  // The part before the slash decides, in any letter case. The slash belongs to the match:
  // "imagex/png" starts with "image" and is still a file. An empty or missing type is a file as
  // well.
  const Mime mimes[] = {
      {"image/png", MediaCategory::image}, {"IMAGE/JPEG", MediaCategory::image}, {"video/webm", MediaCategory::video},
      {"audio/wav", MediaCategory::audio}, {"application/pdf", MediaCategory::file}, {"imagex/png", MediaCategory::file},
      {"", MediaCategory::file},           {std::nullopt, MediaCategory::file},
  };
  for (const auto& m : mimes)
    EXPECT_EQ(mediaCategoryOf(m.mime), m.category) << m.mime.value_or("(none)");

  struct Reason {
    std::optional<UpdateFailReason> reason;
    const char* pt;
    const char* en;
  };
  // A missing reason reads the same as unknown, so a caller may pass on an optional without a
  // value.
  const Reason reasons[] = {
      {UpdateFailReason::inUse, "o Tolvek ainda estava aberto", "Tolvek was still open"},
      {UpdateFailReason::noPermission, "sem permissão para trocar os arquivos", "no permission to replace the files"},
      {UpdateFailReason::copyFailed, "a cópia dos arquivos falhou", "copying the files failed"},
      {UpdateFailReason::helperNotStarted, "o instalador não iniciou", "the installer did not start"},
      {UpdateFailReason::unknown, "motivo desconhecido", "unknown reason"},
      {std::nullopt, "motivo desconhecido", "unknown reason"},
  };
  for (const auto& r : reasons) {
    EXPECT_EQ(updateFailReasonLabel(pt(), r.reason), r.pt) << r.en;
    EXPECT_EQ(updateFailReasonLabel(en(), r.reason), r.en) << r.en;
  }
}

}  // namespace
}  // namespace tolvek
