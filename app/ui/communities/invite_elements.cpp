/*
 * Runs the look-up and the join as coroutines around one preview card, either below the paste
 * field or in a dialog. Both hosts follow the same pattern: mark the card busy, await the
 * operation, keep a failure as an exception pointer, check that the widgets still exist, and only
 * then show a toast or change anything. The paste field checks through its LifeGuard, the dialog
 * through a shared DialogCard and a WeakWidget. The card itself knows nothing of this and just
 * calls the actions it was given.
 */
#include "ui/communities/invite_elements.h"

#include <gtkmm/label.h>

#include "base/text.h"
#include "core/api/error_text.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "ui/components/avatar.h"
#include "ui/components/button.h"
#include "ui/components/dialog.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/route_scopes.h"
#include "ui/components/text_field.h"
#include "ui/components/text_style.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/components/weak_widget.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

Gtk::Label* line(const std::string& text, double size, uint32_t colour, bool bold = false) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  setTextStyle(*label, size, colour, bold);
  return label;
}

}  // namespace

std::string inviteMemberCount(int64_t count) {
  if (count == 0) return tr("Nenhum membro", "No members");
  if (count == 1) return tr("1 membro", "1 member");
  return std::to_string(count) + tr(" membros", " members");
}

// ---- InvitePreviewCard ----

InvitePreviewCard::InvitePreviewCard(const InvitePreview& preview, std::function<void()> join,
                                     std::function<void()> open, bool busy)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  set_name("invite-preview");
  // The card paints its own background and frame in on_draw().
  set_app_paintable(true);
  set_spacing(px(12));
  property_margin() = px(0);
  Gtk::Widget* avatar = nullptr;
  if (preview.kind == InviteKind::community) {
    // The code stands in for a missing slug here, and for a missing room id below, so the avatar
    // still has an id.
    avatar = Gtk::manage(new MxcAvatar(
        {.uri = preview.avatarUrl, .name = preview.name, .id = "c:" + preview.slug.value_or(preview.code), .size = 40}));
  } else {
    avatar = Gtk::manage(new RoomAvatar({.roomId = preview.roomId.value_or(preview.code), .size = 40,
                                         .fallbackName = preview.name, .fallbackUri = preview.avatarUrl}));
  }
  avatar->set_valign(Gtk::ALIGN_START);
  avatar->set_margin_start(px(12));
  avatar->set_margin_top(px(12));
  pack_start(*avatar, Gtk::PACK_SHRINK);

  auto* text = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(2)));
  text->set_valign(Gtk::ALIGN_CENTER);
  text->set_margin_top(px(12));
  text->set_margin_bottom(px(12));
  text->pack_start(*line(preview.name, 15, palette::kText, true), Gtk::PACK_SHRINK);
  const std::string kind = preview.kind == InviteKind::community ? tr("Comunidade", "Community") : tr("Grupo", "Group");
  text->pack_start(*line(kind + " · " + inviteMemberCount(preview.memberCount), 12, palette::kMuted), Gtk::PACK_SHRINK);
  const std::string topic = preview.topic ? std::string(trimmed(*preview.topic)) : std::string();
  if (!topic.empty()) {
    auto* about = line(topic, 12, palette::kMuted);
    about->set_line_wrap(true);
    about->set_lines(2);
    about->set_max_width_chars(40);
    text->pack_start(*about, Gtk::PACK_SHRINK);
  }
  pack_start(*text, Gtk::PACK_EXPAND_WIDGET);

  if (preview.alreadyMember) {
    action_ = Gtk::manage(new AppButton(tr("Abrir", "Open"), std::move(open), ButtonKind::secondary));
  } else {
    // join_ is set only on this branch. For a member it stays empty, so setBusy() leaves the Open
    // action alone.
    join_ = std::move(join);
    action_ = Gtk::manage(new AppButton(tr("Entrar", "Join"), {}));
    setBusy(busy);
  }
  action_->set_name("invite-preview-action");
  action_->set_valign(Gtk::ALIGN_CENTER);
  action_->set_margin_end(px(12));
  pack_end(*action_, Gtk::PACK_SHRINK);
  show_all();
}

void InvitePreviewCard::setBusy(bool busy) {
  // An empty action is what disables the button; join_ is kept so that it can be given back
  // afterwards.
  if (join_) action_->setAction(busy ? std::function<void()>{} : join_);
}

bool InvitePreviewCard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  // The half-pixel inset keeps the 1 px stroke sharp and inside the widget: at a width of 300 the
  // path runs from 0.5 to 299.5 and the stroke covers 0 to 300. The base class then draws the
  // children on top.
  roundedRect(cr, 0.5, 0.5, w - 1, h - 1, pxf(8));
  setSourceArgb(cr, palette::kBase);
  cr->fill_preserve();
  setSourceArgb(cr, palette::kHairline);
  cr->set_line_width(1);
  cr->stroke();
  return Gtk::Box::on_draw(cr);
}

// ---- InvitePasteField ----

InvitePasteField::InvitePasteField(InviteLookup lookup, InviteJoin join, InviteOpen open)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), lookup_(std::move(lookup)), join_(std::move(join)), open_(std::move(open)) {
  set_name("invite-paste");
  set_spacing(px(10));
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
  // The constructor's lookup parameter hides the method of the same name and has been moved from,
  // hence this->lookup() in the submit action.
  field_ = Gtk::manage(new AppTextField({.hint = tr("Colar link de convite", "Paste an invite link"),
                                          .leadingIcon = icon::kLink,
                                          .onChanged = [this](const std::string&) { refreshButton(); },
                                          .onSubmitted = [this](const std::string&) { spawn("invite", this->lookup()); }}));
  field_->set_name("invite-paste-field");
  row->pack_start(*field_, Gtk::PACK_EXPAND_WIDGET);
  view_ = Gtk::manage(new AppButton(tr("Ver", "View"), {}, ButtonKind::secondary));
  view_->set_name("invite-paste-view");
  view_->set_valign(Gtk::ALIGN_START);
  row->pack_start(*view_, Gtk::PACK_SHRINK);
  pack_start(*row, Gtk::PACK_SHRINK);
  show_all();
  refreshButton();
}

// Marks the guard as ended, so a look-up or join still awaiting its answer returns without
// touching the destroyed field.
InvitePasteField::~InvitePasteField() { life_.end(); }

// Runs after each text change and each busy change, since View needs both: no operation running
// and some text besides blanks.
void InvitePasteField::refreshButton() {
  const bool ready = !busy_ && !trimmed(field_->text()).empty();
  view_->setAction(ready ? std::function<void()>([this] { spawn("invite", lookup()); }) : std::function<void()>{});
}

void InvitePasteField::setBusy(bool busy) {
  busy_ = busy;
  refreshButton();
  if (card_) card_->setBusy(busy);
}

// Replaces the card below the field; an empty preview just removes it. The new card starts with
// the current busy_, so callers must settle that first if Join is to be enabled.
void InvitePasteField::showPreview(std::optional<InvitePreview> preview) {
  preview_ = std::move(preview);
  if (card_) gtk_widget_destroy(GTK_WIDGET(card_->gobj()));
  card_ = nullptr;
  if (!preview_) return;
  card_ = Gtk::manage(new InvitePreviewCard(
      *preview_, [this] { spawn("invite", join()); },
      [this] {
        if (preview_ && open_) open_(*preview_);
      },
      busy_));
  pack_start(*card_, Gtk::PACK_SHRINK);
}

// Turns the field's text into a code and shows what it leads to. An unreadable code ends in a
// toast before anything changes, so an earlier preview stays; a valid one removes that preview
// before the request starts.
Task<void> InvitePasteField::lookup() {
  const auto code = inviteCodeFrom(field_->text());
  if (!code) {
    showToast(*this, tr("Código de convite inválido", "Invalid invite code"));
    co_return;
  }
  auto alive = life_.watch();
  showPreview(std::nullopt);
  setBusy(true);
  std::exception_ptr failure;
  std::optional<InvitePreview> found;
  try {
    found = co_await lookup_(*code);
  } catch (...) {
    // The failure is kept rather than handled here, because the toast needs the widget and so must
    // wait for the check below.
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) showToast(*this, errorText(failure));
  // Busy ends before the card is built, so its Join button starts enabled.
  setBusy(false);
  if (found) showPreview(std::move(found));
}

// Joins what the card shows. Success clears the field and the card, while a failure keeps both, so
// the user can press Join again.
Task<void> InvitePasteField::join() {
  if (!preview_ || busy_) co_return;
  auto alive = life_.watch();
  setBusy(true);
  std::exception_ptr failure;
  try {
    co_await join_(*preview_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    showToast(*this, errorText(failure));
  } else {
    field_->setText("");
    showPreview(std::nullopt);
  }
  setBusy(false);
}

// ---- showInviteDialog ----

namespace {

// The card of the open invite dialog; none once the dialog is gone.
struct DialogCard {
  // Shared by the dialog's actions and a running join, and set to null when the card is destroyed.
  InvitePreviewCard* card = nullptr;
};

// Parameters are taken by value because the coroutine outlives the click that started it. Closing
// the dialog does not stop the join; its result is then dropped without a toast.
Task<void> joinFromDialog(std::shared_ptr<DialogCard> shown, InvitePreview preview, InviteJoin join,
                          DialogCloser<bool> close) {
  if (shown->card) shown->card->setBusy(true);
  std::exception_ptr failure;
  try {
    co_await join(std::move(preview));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!shown->card) co_return;  // closed meanwhile
  if (!failure) {
    close(true);
    co_return;
  }
  showToast(*shown->card, errorText(failure));
  shown->card->setBusy(false);
}

}  // namespace

Task<void> showInviteDialog(Gtk::Widget& context, std::string code, InviteLookup lookup, InviteJoin join,
                            InviteOpen open) {
  // The look-up can outlast the widget it was started from, so that widget is held weakly and
  // checked before a toast or dialog uses it.
  auto opener = std::make_shared<WeakWidget>(context.gobj());
  std::optional<InvitePreview> preview;
  std::exception_ptr failure;
  try {
    preview = co_await lookup(code);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!opener->mounted()) co_return;
  Gtk::Widget& from = *Glib::wrap(opener->get());
  if (failure) {
    showToast(from, errorText(failure));
    co_return;
  }
  // No failure means the look-up returned a preview, so it can be taken out here. The builder
  // keeps its own copies of everything its actions need.
  std::function<Gtk::Widget*(DialogCloser<bool>)> build = [held = std::move(*preview), join,
                                                           open](DialogCloser<bool> close) -> Gtk::Widget* {
    auto shown = std::make_shared<DialogCard>();
    auto joinNow = [shown, held, join, close] { spawn("invite", joinFromDialog(shown, held, join, close)); };
    auto openNow = [held, open, close] {
      // Closing destroys the card and this action with it: what it needs comes along first.
      const InviteOpen go = open;
      const InvitePreview target = held;
      close(false);
      if (go) go(target);
    };
    shown->card = Gtk::manage(new InvitePreviewCard(held, joinNow, openNow, false));
    // This is how joinFromDialog() learns that the dialog closed while it was waiting.
    whenDestroyed(*shown->card, [shown] { shown->card = nullptr; });
    auto* cancel = Gtk::manage(new AppButton(tr("Cancelar", "Cancel"), [close] { close.dismiss(); }, ButtonKind::text));
    cancel->set_name("invite-dialog-cancel");
    auto* dialog =
        Gtk::manage(new AppDialog(tr("Convite", "Invite"), shown->card, {cancel}, {.width = DialogWidth::narrow}));
    dialog->set_name("invite-dialog");
    return dialog;
  };
  // Passed as a named value: a defaulted argument of a coroutine call inside a coroutine is freed
  // twice by this compiler.
  ModalOptions options;
  options.name = "invite-dialog-host";
  co_await showDialog<bool>(from, std::move(build), std::move(options));
}

}  // namespace tolvek
