/*
 * Chooses the Portuguese or English wording for model values through the texts object. System
 * lines take a sentence pattern from a table, picked by event, and fill it with user names, a room
 * word and a new room name. Messages and reply quotes check for deletion before using the body,
 * and both share deletedText for that case.
 */
#include "core/model/labels.h"

#include <array>

#include "base/text.h"
#include "core/model/message.h"
#include "core/model/people.h"
#include "core/model/presence.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"

namespace tolvek {

namespace {

// Holds views only, so the texts must outlive it; the pairs here are built from string literals.
struct TextPair {
  std::string_view pt;
  std::string_view en;
};

std::string pick(const AppLocalizations& texts, const TextPair& pair) { return texts.tr(pair.pt, pair.en); }

// {A} and {B} are user references shown by name, {K} the room-kind word, {N} a new room name.
constexpr std::array<TextPair, kSystemEventCount> kSystemSentences = {{
    {"{A} entrou", "{A} joined"},
    {"{A} convidou {B}", "{A} invited {B}"},
    {"{A} desbaniu {B}", "{A} unbanned {B}"},
    {"{A} recusou o convite", "{A} declined the invite"},
    {"{A} saiu", "{A} left"},
    {"{A} removeu {B}", "{A} removed {B}"},
    {"{A} baniu {B}", "{A} banned {B}"},
    {"{A} removeu o nome {K}", "{A} removed the {K} name"},
    {"{A} mudou o nome {K} para “{N}”", "{A} renamed the {K} to “{N}”"},
    {"{A} mudou o tópico", "{A} changed the topic"},
    {"{A} mudou a foto {K}", "{A} changed the {K} picture"},
    {"{A} fixou uma mensagem", "{A} pinned a message"},
}};

// The Portuguese word carries its own preposition and article because they change with the noun,
// while the English sentences already contain "the". The picture event gives "mudou a foto do
// grupo" and "changed the group picture".
TextPair roomKindWord(std::string_view kind) {
  if (kind == "group") return {"do grupo", "group"};
  if (kind == "channel") return {"do canal", "channel"};
  return {"da conversa", "conversation"};
}

}  // namespace

std::string_view roomKindOf(const Room* room) {
  // The direct test comes first, so a direct room is "other" even if it would also count as a
  // channel.
  if (!room || room->isDirect) return "other";
  if (room->isChannel()) return "channel";
  return "group";
}

// The first argument is the user {A}; the second serves as the user {B} or the new name {N},
// depending on the event. All values are prepared for each event, and the pattern decides which
// appear. A rename in a group with "Lobby" as second argument uses {K} = group and {N} = Lobby.
std::string systemText(const AppLocalizations& texts, const Message& message, const Room* room) {
  if (!message.system) return message.body;
  const auto& args = message.systemArgs;
  auto nameOf = [&](size_t i) {
    // A missing argument becomes an empty text instead of an access past the end.
    return i < args.size() ? People::instance().nameInText(args[i], message.sender) : std::string();
  };
  const std::string a = nameOf(0);
  const std::string b = nameOf(1);
  const std::string k = pick(texts, roomKindWord(roomKindOf(room)));
  const std::string_view n = args.size() > 1 ? std::string_view(args[1]) : std::string_view();
  // The enum value is the row number, so the table rows must stay in the order of the enum.
  const std::string pattern = pick(texts, kSystemSentences[static_cast<size_t>(*message.system)]);
  return fillPlaceholders(pattern, {{"A", a}, {"B", b}, {"K", k}, {"N", n}});
}

std::string messageText(const AppLocalizations& texts, const Message& message, const Room& room) {
  // Comes before the redacted test, so system lines keep their sentence even when marked redacted.
  if (message.kind == MsgKind::member || message.kind == MsgKind::roomChange) return systemText(texts, message, &room);
  if (!message.redacted) return message.body;
  return deletedText(texts, message, room);
}

std::string deletedText(const AppLocalizations& texts, const Message& message, const Room& room) {
  // An unknown deleter gets the same plain text as a sender who deleted their own message.
  if (message.redactedBy && *message.redactedBy != message.sender) {
    // Uses the level the room reports now, not one stored with the deletion; 100 gives
    // administrator and 99 moderator.
    if (room.level(*message.redactedBy) >= 100)
      return texts.tr("Mensagem apagada por um administrador", "Message deleted by an administrator");
    return texts.tr("Mensagem apagada por um moderador", "Message deleted by a moderator");
  }
  return texts.tr("Mensagem apagada", "Message deleted");
}

// Until the answered message is loaded, the text carried by the reply stands in. Deletion is
// tested before the media, so a deleted file's name is not quoted, and an image shows the general
// word even if it has a file name.
std::string replyQuoteText(const AppLocalizations& texts, const ReplyRef& reply, const Message* answered,
                           const Room& room) {
  if (!answered) return reply.body;
  if (answered->redacted) return deletedText(texts, *answered, room);
  if (answered->kind == MsgKind::image) return texts.tr("Imagem", "Image");
  if (answered->media && answered->media->fileName && !answered->media->fileName->empty())
    return *answered->media->fileName;
  return answered->body;
}

std::string joinNames(const AppLocalizations& texts, const std::vector<std::string>& names) {
  if (names.empty()) return "";
  if (names.size() == 1) return names.front();
  std::string out;
  // Stops before the last name, which gets the conjunction instead: a, b, c builds "a, b", then
  // adds " and " and "c". Writing i + 1 avoids subtracting from an unsigned size.
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out + texts.tr(" e ", " and ") + names.back();
}

std::string presenceLabel(const AppLocalizations& texts, Presence presence) {
  switch (presence) {
    case Presence::online: return "Online";
    case Presence::away: return texts.tr("Ausente", "Away");
    case Presence::dnd: return texts.tr("Silencioso", "Do not disturb");
    case Presence::invisible: return texts.tr("Offline", "Invisible");
  }
  // Reached only by a value outside the four enumerators.
  return "Online";
}

std::string peerPresenceLabel(const AppLocalizations& texts, Presence presence) {
  // Must be caught before presenceLabel, whose English word "Invisible" would reveal that the user
  // is hiding.
  if (presence == Presence::invisible) return "Offline";
  return presenceLabel(texts, presence);
}

std::string mediaFolderName(const AppLocalizations& texts, MediaCategory category) {
  switch (category) {
    case MediaCategory::image: return texts.tr("Imagens", "Images");
    case MediaCategory::video: return texts.tr("Vídeos", "Videos");
    case MediaCategory::audio: return texts.tr("Áudio", "Audio");
    // Files leave the switch to share the return below with any value outside the enum.
    case MediaCategory::file: break;
  }
  return texts.tr("Arquivos", "Files");
}

std::string updateFailReasonLabel(const AppLocalizations& texts, std::optional<UpdateFailReason> reason) {
  // A missing reason is mapped to unknown first, so both end at the same final text.
  switch (reason.value_or(UpdateFailReason::unknown)) {
    case UpdateFailReason::inUse: return texts.tr("o Tolvek ainda estava aberto", "Tolvek was still open");
    case UpdateFailReason::noPermission:
      return texts.tr("sem permissão para trocar os arquivos", "no permission to replace the files");
    case UpdateFailReason::copyFailed: return texts.tr("a cópia dos arquivos falhou", "copying the files failed");
    case UpdateFailReason::helperNotStarted: return texts.tr("o instalador não iniciou", "the installer did not start");
    case UpdateFailReason::unknown: break;
  }
  return texts.tr("motivo desconhecido", "unknown reason");
}

}  // namespace tolvek
