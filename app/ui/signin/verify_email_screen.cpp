/*
 * Shows the page that asks for an e-mail address to be confirmed, in one of two shapes: resending
 * the link, or entering another address. Callbacks call the controller, and its notifications come
 * back through refresh(), which first rebuilds the card if the shape or the change counter differs
 * from what was built and then updates the widgets in place. Signing out goes through a coroutine
 * that waits for a confirmation. As the state is shared through makeVerifyEmailScreen(), a
 * replacement screen keeps the address being typed and the countdown.
 */
#include "ui/signin/verify_email_screen.h"

#include <gtkmm/eventbox.h>

#include "core/client/tolvek_client.h"
#include "l10n/l10n_choice.h"
#include "signin/signin_service.h"
#include "ui/components/confirm_dialog.h"
#include "ui/components/toast.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/providers.h"
#include "ui/components/scope.h"
#include "ui/components/text_field.h"
#include "ui/components/ui_scale.h"
#include "ui/signin/auth_card.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

// What outlives one VerifyEmailScreen (a screen rebuilt for a new language takes it over).
struct VerifyScreenState {
  // The controller takes the service in its constructor, so service must stay declared first.
  explicit VerifyScreenState(TolvekClient& client) : service(client), controller(service) {}
  ClientSigninService service;
  VerifyEmailController controller;
};

VerifyEmailScreen::VerifyEmailScreen(std::shared_ptr<VerifyScreenState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), state_(std::move(state)), c_(state_->controller) {
  set_name("verify-email-screen");
  set_hexpand(true);
  set_vexpand(true);
  card_ = Gtk::manage(new AuthCard);
  pack_start(*card_, true, true);
  subs_ += c_.listen([this] { refresh(); });
  subs_ += c_.toasts.listen([this](const std::string& text) { showToast(*this, text); });
  build();
  refresh();
  show_all();
}

VerifyEmailController& VerifyEmailScreen::controller() { return c_; }

// Builds either the address form or the resend button with its countdown. The pointers of the
// shape that is not built stay null, which is how refresh() knows what to update.
void VerifyEmailScreen::build() {
  card_->clear();
  address_ = nullptr;
  send_ = nullptr;
  resend_ = nullptr;
  resendSub_.reset();
  // Records what this build was made for; refresh() compares against these two values to decide
  // whether the widgets still fit.
  builtEditing_ = c_.editing();
  builtCounter_ = c_.changeCounter();
  Gtk::Box& col = card_->column();
  col.pack_start(*makeText(tr("Confirme seu e-mail", "Confirm your e-mail"), "auth-title"), false, false);
  body_ = makeText(c_.body(), "auth-body");
  body_->set_name("body");
  col.pack_start(*body_, false, false);
  if (c_.editing()) {
    address_ = Gtk::manage(new AppTextField({
        .text = c_.newAddress(),
        .hint = tr("Novo e-mail", "New e-mail"),
        .purpose = Gtk::INPUT_PURPOSE_EMAIL,
        .onChanged = [this](const std::string& text) { c_.setNewAddress(text); },
        .onSubmitted = [this](const std::string&) { c_.change(); },
    }));
    address_->entry()->set_name("new-email");
    col.pack_start(*address_, false, false);
    // Focus waits until the page has been put together. Tying the callback to the field cancels it
    // if a rebuild removes the field first.
    Glib::signal_idle().connect_once(sigc::track_obj([this] { address_->focus(); }, *address_));
    send_ = makePageButton(tr("Enviar link", "Send link"), buttonkind::kFilled, "send-link");
    send_->signal_clicked().connect([this] { c_.change(); });
    col.pack_start(*send_, false, false);
    Gtk::Button* cancel = makePageButton(tr("Cancelar", "Cancel"), buttonkind::kText, "cancel");
    cancel->signal_clicked().connect([this] { c_.cancelEditing(); });
    col.pack_start(*cancel, false, false);
  } else {
    ResendCountdown& countdown = c_.resendButton();
    resend_ = makePageButton(countdown.label(), buttonkind::kFilled, "resend");
    resend_->signal_clicked().connect([this] { c_.resendButton().press(); });
    col.pack_start(*resend_, false, false);
    // Replaced on each build, so a countdown from an earlier build no longer refreshes the screen.
    resendSub_ = countdown.listen([this] { refresh(); });
    Gtk::Button* change = makePageButton(tr("Trocar e-mail", "Change e-mail"), buttonkind::kText, "change-email");
    change->signal_clicked().connect([this] { c_.startEditing(); });
    col.pack_start(*change, false, false);
  }
  Gtk::Button* signOut = makePageButton(tr("Sair da conta", "Sign out"), buttonkind::kText, "sign-out");
  signOut->signal_clicked().connect([this] { confirmSignOut(); });
  col.pack_start(*signOut, false, false);
  col.show_all();
}

void VerifyEmailScreen::refresh() {
  // Must come first, since build() replaces the widgets that the lines below update. A changed
  // counter forces a rebuild even when the editing state is the same, so that the resend button
  // and its subscription are made anew.
  if (c_.editing() != builtEditing_ || c_.changeCounter() != builtCounter_) build();
  body_->set_text(c_.body());
  if (send_) send_->set_sensitive(!c_.changing());
  // Equal text is not written again, so a refresh during typing leaves the field alone.
  if (address_ && address_->text() != c_.newAddress()) address_->setText(c_.newAddress());
  if (resend_) {
    resend_->set_label(c_.resendButton().label());
    resend_->set_sensitive(c_.resendButton().enabled());
  }
}

void VerifyEmailScreen::confirmSignOut() { spawn("sign-out", askSignOut()); }

// The screen can be destroyed while the question is open. The watch is therefore taken before the
// wait, the destructor ends life_, and alive is tested before c_ is reached through this. If the
// screen has gone, a yes has no effect.
Task<void> VerifyEmailScreen::askSignOut() {
  auto alive = life_.watch();
  const bool yes = co_await confirm(*this, tr("Sair da conta", "Sign out"),
                                    tr("Você vai precisar entrar de novo para ver suas conversas neste aparelho.",
                                       "You'll need to sign in again to see your conversations on this device."),
                                    tr("Sair", "Sign out"));
  if (yes && alive) c_.signOut();
}

Gtk::Widget* makeVerifyEmailScreen(Scope& scope) {
  // Weak pointers let the state die with its last screen; while a screen for the same client still
  // exists, the next one shares its state.
  static std::map<const TolvekClient*, std::weak_ptr<VerifyScreenState>> live;
  std::shared_ptr<VerifyScreenState> state = live[&scope.client].lock();
  if (!state) {
    state = std::make_shared<VerifyScreenState>(scope.client);
    live[&scope.client] = state;
  }
  auto* screen = Gtk::manage(new VerifyEmailScreen(state));
  keepWhileAlive(*screen, scope.client.notices().listen([screen](const std::string& text) { showToast(*screen, text); }));
  return screen;
}

}  // namespace tolvek
