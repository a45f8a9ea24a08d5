/*
 * Picks the sidebar line for a room from its preview message. previewOf() tests the special cases
 * first, in a fixed order, and only then words the message by kind; the time label is handed on to
 * the formatter.
 */
#include "shell/room_preview.h"

#include "core/markdown/markdown_output.h"
#include "core/model/labels.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "l10n/formatters.h"

namespace tolvek {

bool isPreviewNotSent(const Room& room, std::string_view me) {
  const Message* m = room.preview();
  return m && m->failed && m->sender == me && !m->redacted;
}

std::string previewOf(const AppLocalizations& texts, const Room& room, std::string_view me) {
  const Message* m = room.preview();
  if (!m || room.membership != Membership::join) return "";
  const std::string sender = m->sender == me ? texts.tr("Você", "You") : room.memberName(m->sender);
  const bool system = m->kind == MsgKind::member || m->kind == MsgKind::roomChange;
  // A redacted membership or room change skips this and still gets its system sentence below.
  if (m->redacted && !system) return sender + ": " + texts.tr("Mensagem apagada", "Message deleted");
  // Comes before the switch, so my failed message has no sender prefix whatever its kind; a failed
  // photo shows its body, not the word for photo.
  if (isPreviewNotSent(room, me)) return texts.tr("Não enviada: ", "Not sent: ") + plainPreview(m->body);
  switch (m->kind) {
    case MsgKind::text:
    case MsgKind::notice: return sender + ": " + plainPreview(m->body);
    case MsgKind::emote: return sender + " " + plainPreview(m->body);
    case MsgKind::image: return sender + ": " + texts.tr("foto", "photo");
    case MsgKind::file:
    case MsgKind::audio:
    case MsgKind::video: return sender + ": " + m->body;
    case MsgKind::member:
    case MsgKind::roomChange: return systemText(texts, *m, &room);
    case MsgKind::other: return "";
  }
  return "";
}

std::string timeLabel(const AppLocalizations& texts, int64_t ms, std::optional<int64_t> now) {
  return formatTimeLabel(texts, ms, now);
}

}  // namespace tolvek
