#include "ui/chat/message_row.h"

#include <glibmm/markup.h>

#include <cstdio>

#include "chat/chat_view_rules.h"
#include "core/model/labels.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "shell/room_preview.h"
#include "ui/chat/body_links.h"
#include "ui/components/avatar.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {
using namespace palette;
std::string hex(uint32_t argb) {
  char out[8];
  std::snprintf(out, sizeof out, "#%06X", argb & 0xFFFFFFu);
  return out;
}
std::string span(const std::string& text, uint32_t colour, const std::string& extra = {}) {
  return "<span foreground=\"" + hex(colour) + "\"" + extra + ">" + Glib::Markup::escape_text(text) + "</span>";
}
std::string glyph(char32_t code) { return Glib::ustring(1, gunichar(code)); }
}  // namespace

MessageRow::MessageRow() {
  get_style_context()->add_class("message-row");
  set_visible_window(false);
  add(outer_);
  outer_.pack_start(row_, Gtk::PACK_SHRINK);
  outer_.pack_start(system_, Gtk::PACK_SHRINK);
  row_.set_margin_start(16);
  row_.set_margin_end(16);
  row_.set_spacing(12);
  avatarColumn_.set_size_request(32, -1);
  avatar_ = Gtk::manage(new UserAvatar({.size = 32}));
  avatar_->set_valign(Gtk::ALIGN_START);
  avatarColumn_.pack_start(*avatar_, Gtk::PACK_SHRINK);
  row_.pack_start(avatarColumn_, Gtk::PACK_SHRINK);
  row_.pack_start(content_, Gtk::PACK_EXPAND_WIDGET);

  quote_.set_xalign(0);
  quote_.set_ellipsize(Pango::ELLIPSIZE_END);
  quote_.set_margin_bottom(2);
  quote_.set_name("reply-quote");
  content_.pack_start(quote_, Gtk::PACK_SHRINK);

  header_.set_spacing(8);
  author_.set_xalign(0);
  author_.set_ellipsize(Pango::ELLIPSIZE_END);
  author_.set_name("author");
  time_.set_name("time");
  header_.pack_start(author_, Gtk::PACK_SHRINK);
  header_.pack_start(time_, Gtk::PACK_SHRINK);
  content_.pack_start(header_, Gtk::PACK_SHRINK);

  bodyView_ = Gtk::manage(new MessageBody());
  bodyView_->set_name("body");
  bodySlot_.pack_start(*bodyView_, Gtk::PACK_SHRINK);
  content_.pack_start(bodySlot_, Gtk::PACK_SHRINK);

  failedBox_.set_spacing(8);
  failed_.set_name("not-sent");
  retry_.set_relief(Gtk::RELIEF_NONE);
  retry_.set_name("retry");
  retry_.get_style_context()->add_class("link-tile");
  retry_.signal_clicked().connect([this] {
    if (onRetry_) onRetry_();
  });
  failedBox_.pack_start(failed_, Gtk::PACK_SHRINK);
  failedBox_.pack_start(retry_, Gtk::PACK_SHRINK);
  content_.pack_start(failedBox_, Gtk::PACK_SHRINK);

  system_.set_name("system-line");
  system_.set_margin_top(4);
  system_.set_margin_bottom(4);
  show_all();
}

MessageRow::~MessageRow() = default;

void MessageRow::bind(const AppLocalizations& texts, MessageRowProps props) {
  const Message& m = *props.message;
  const Room* room = props.room;
  onRetry_ = props.onRetry;
  if (props.systemLine) {
    highlighted_ = false;
    row_.hide();
    system_.show();
    system_.set_markup(span(systemText(texts, m, room), kMuted, " size=\"small\"") + "  " +
                       span(timeLabel(texts, m.ts), kMuted, " size=\"x-small\""));
    outer_.set_margin_top(0);
    return;
  }
  system_.hide();
  row_.show();
  outer_.set_margin_top(props.header && !props.tightAbove ? 8 : 0);
  const bool mine = !props.me.empty() && m.sender == props.me;
  const std::string name = mine ? props.myName : (room ? room->memberName(m.sender) : m.sender);

  if (props.header) {
    avatar_->setUserOptions({.userId = m.sender, .size = 32, .roomId = room ? std::optional(room->id) : std::nullopt,
                             .name = name});
    avatar_->show();
    avatar_->set_margin_top(m.replyTo ? 20 : 2);
    header_.show();
    author_.set_markup("<b>" + span(mine ? texts.tr("Você", "You") : name, kText) + "</b>");
    time_.set_markup(span(timeLabel(texts, m.ts), kMuted, " size=\"small\""));
  } else {
    avatar_->hide();
    header_.hide();
  }

  if (m.replyTo && !m.threadFallback) {
    const ReplyRef& reply = *m.replyTo;
    const Message* original = nullptr;
    if (room)
      for (const auto& candidate : room->timeline)
        if (candidate.eventId == reply.eventId) {
          original = &candidate;
          break;
        }
    std::string who = original ? original->sender : reply.sender;
    std::string whoName = who == props.me ? texts.tr("Você", "You") : (room ? room->memberName(who) : who);
    std::string quoteText = reply.body;
    if (original) {
      if (original->redacted)
        quoteText = room ? deletedText(texts, *original, *room) : texts.tr("Mensagem apagada", "Message deleted");
      else if (original->kind == MsgKind::image)
        quoteText = texts.tr("Imagem", "Image");
      else if (original->media && original->media->fileName)
        quoteText = *original->media->fileName;
      else
        quoteText = original->body;
    }
    quote_.set_markup(span(glyph(icon::kReply), kMuted, " font_family=\"Tesslin\"") + "  " +
                      "<b>" + span(whoName, kMuted, " size=\"small\"") + "</b>  " + span(quoteText, kMuted, " size=\"small\""));
    quote_.show();
  } else {
    quote_.hide();
  }

  bodyRoom_ = room;
  RowBodyProps body;
  body.text = room ? messageText(texts, m, *room) : m.body;
  body.italic = m.kind == MsgKind::emote || m.redacted;
  body.muted = m.redacted || m.pending;
  body.markdown = !m.redacted;
  if (m.kind == MsgKind::emote && !m.redacted) body.leading = emotePrefix(room ? room->memberName(m.sender) : name);
  if (m.edited) body.trailing = editedSuffix(texts);
  bindBody(std::move(body));

  if (m.failed) {
    failed_.set_markup(span(texts.tr("Não enviada.", "Not sent."), kDanger, " size=\"small\""));
    auto* label = dynamic_cast<Gtk::Label*>(retry_.get_child());
    if (!label) {
      retry_.set_label(" ");
      label = dynamic_cast<Gtk::Label*>(retry_.get_child());
    }
    label->set_markup(span(texts.tr("Tentar de novo", "Try again"), kAccentLight, " size=\"small\""));
    retry_.set_sensitive(bool(onRetry_));
    failedBox_.show();
  } else {
    failedBox_.hide();
  }

  if (highlighted_ != props.highlighted) {
    highlighted_ = props.highlighted;
    queue_draw();
  }
}

bool MessageRow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (highlighted_ && row_.get_visible()) {
    // A 10 % accent tint with a 2 px accent border inside its left edge, behind the message.
    const auto a = row_.get_allocation();
    const auto own = get_allocation();
    const double y = a.get_y() - own.get_y(), h = a.get_height();
    auto channel = [](int shift) { return double((kAccent >> shift) & 0xFF) / 255.0; };
    cr->set_source_rgba(channel(16), channel(8), channel(0), 0x1A / 255.0);
    cr->rectangle(0, y, get_allocated_width(), h);
    cr->fill();
    cr->set_source_rgb(channel(16), channel(8), channel(0));
    cr->rectangle(0, y, 2, h);
    cr->fill();
  }
  return Gtk::EventBox::on_draw(cr);
}

std::string MessageRow::retryText() const {
  auto* label = dynamic_cast<const Gtk::Label*>(retry_.get_child());
  return label ? std::string(label->get_text()) : std::string();
}

void MessageRow::bindBody(RowBodyProps props) {
  MessageBodyProps view;
  view.text = props.text;
  view.room = bodyRoom_;
  view.markdown = props.markdown;
  view.style.italic = props.italic;
  if (props.muted) view.style.color = 0xFF000000u | kMuted;
  if (!props.leading.empty()) view.leading.push_back({.text = props.leading, .italic = props.italic});
  if (!props.trailing.empty()) view.trailing.push_back({.text = props.trailing, .color = 0xFF000000u | kMuted});
  view.onLink = [this](const std::string& uri) { openBodyLink(*this, uri); };
  bodyView_->bind(std::move(view));
  bodyProps_ = std::move(props);
}

}  // namespace tolvek
