/*
 * Builds the signed-out pages as GTK widgets on top of a shared controller. A controller
 * notification runs update(), which compares pageKey() with the stored key, rebuilds the card
 * through buildPage() when they differ, and in either case ends in refresh(), which brings texts,
 * sensitivity and messages up to date. Input goes the other way: field and button callbacks only
 * call the controller. The widget pointers kept as members belong to the current page, so
 * buildPage() resets them before it builds. The controller lives in a LoginScreenState that
 * makeLoginScreen() looks up per client, so a replacement screen carries on from the same state.
 */
#include "ui/signin/login_screen.h"

#include <gtkmm/spinner.h>

#include "core/client/tolvek_client.h"
#include "l10n/l10n_choice.h"
#include "signin/signin_service.h"
#include "ui/components/providers.h"
#include "ui/components/text_field.h"
#include "ui/components/scope.h"
#include "ui/components/ui_scale.h"
#include "ui/signin/auth_card.h"
#include "ui/theme/stylesheet.h"
#include "ui/components/toast.h"

namespace tolvek {

// What outlives one LoginScreen: a screen rebuilt for a new language takes over its
// predecessor's state, so fields, page and messages stay (and the messages change language).
struct LoginScreenState {
  // Members are initialised in declaration order, so service must stay declared above controller,
  // whose constructor receives it.
  explicit LoginScreenState(TolvekClient& client)
      : service(client), controller(service, signinServer(), DeepLinks::signupLink()) {}
  ClientSigninService service;
  LoginController controller;
};

// The parameter has been moved from by the time c_ is bound, so c_ goes through state_, which must
// stay declared before it. subs_ is the last member and so is destroyed first, which drops the
// listeners that capture this before the rest of the screen goes.
LoginScreen::LoginScreen(std::shared_ptr<LoginScreenState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), state_(std::move(state)), c_(state_->controller) {
  set_name("login-screen");
  set_hexpand(true);
  set_vexpand(true);
  card_ = Gtk::manage(new AuthCard);
  pack_start(*card_, true, true);
  subs_ += c_.listen([this] { update(); });
  subs_ += c_.toasts.listen([this](const std::string& text) { showToast(*this, text); });
  // Not every page has a password field, so the entry is looked up when the request arrives and
  // the request is ignored if there is none.
  subs_ += c_.passwordFocus.listen([this] {
    if (auto it = entries_.find(LoginField::password); it != entries_.end()) focusLater(it->second->entry());
  });
  // key_ is still empty here and pageKey() begins with a number, so this first call always builds
  // a page.
  update();
  show_all();
  // A sign-up link that arrived before the screen existed is taken up after its first frame.
  signal_map().connect(sigc::track_obj(
      [this] {
        // track_obj ties the callback to the screen: if the screen is destroyed before the main
        // loop is idle, the callback is dropped instead of using a dead this.
        Glib::signal_idle().connect_once(sigc::track_obj([this] { c_.onSignupLink(); }, *this));
      },
      *this));
}

LoginScreen::~LoginScreen() = default;

LoginController& LoginScreen::controller() { return c_; }

// The key holds only what needs different widgets. On the password page it gains "+status" when
// the sign-up status arrives, which swaps the spinner for the form. Typing, errors and the busy
// state are left out, so they keep the existing widgets and their focus.
std::string LoginScreen::pageKey() const {
  std::string key = std::to_string(static_cast<int>(c_.mode()));
  if (c_.mode() == LoginMode::password) key += c_.signupStatus() ? "+status" : "";
  // A new resend button (entering the invited page again) is a new page.
  if (c_.mode() == LoginMode::invited) key += "#" + std::to_string(reinterpret_cast<uintptr_t>(c_.resendButton()));
  return key;
}

void LoginScreen::update() {
  const std::string key = pageKey();
  if (key != key_) {
    // Stored before building, so that an update() nested inside the build would find the key
    // unchanged and not start a second build.
    key_ = key;
    buildPage();
  }
  refresh();
}

// Clearing the card takes away the managed widgets, so each pointer to them has to be forgotten
// here. The build methods set only the pointers their page uses, and refresh() skips those left
// null. Dropping resendSub_ stops the former page's countdown from refreshing this one.
void LoginScreen::buildPage() {
  card_->clear();
  entries_.clear();
  secondaries_.clear();
  primary_ = nullptr;
  errorSlot_ = nullptr;
  availSlot_ = nullptr;
  resend_ = nullptr;
  resendSub_.reset();
  switch (c_.mode()) {
    case LoginMode::signIn:
    case LoginMode::register_: buildSignInForm(); break;
    case LoginMode::password: buildPasswordForm(); break;
    case LoginMode::details: buildDetailsForm(); break;
    case LoginMode::invite: buildInviteForm(); break;
    case LoginMode::invited: buildInvited(); break;
    case LoginMode::waitlist: buildWaitlist(); break;
  }
  syncFields();
  // This also shows message slots that are still empty; the refresh() that follows in update()
  // hides them again.
  card_->column().show_all();
}

// ---- shared pieces ----

AppTextField* LoginScreen::field(LoginField f, const std::string& hint, const std::string& name,
                                 std::function<void()> onEnter, FieldKind kind) {
  // Makes a field holding the controller's current text, adds it to the column and records it in
  // entries_ for syncFields(). A page can use each LoginField once: a second field with the same
  // key would replace the first in the map, and the first would no longer be synchronised.
  auto* tf = Gtk::manage(new AppTextField({
      .text = c_.field(f),
      .hint = hint,
      .obscured = kind == FieldKind::password,
      .purpose = kind == FieldKind::email      ? Gtk::INPUT_PURPOSE_EMAIL
                 : kind == FieldKind::password ? Gtk::INPUT_PURPOSE_PASSWORD
                                               : Gtk::INPUT_PURPOSE_FREE_FORM,
      .hints = kind == FieldKind::code ? Gtk::INPUT_HINT_UPPERCASE_CHARS : Gtk::INPUT_HINT_NONE,
      .onChanged =
          [this, f](const std::string& text) {
            // Text written by syncFields() came from the controller and must not be sent back to
            // it as if the user had typed it.
            if (syncing_) return;
            // On the details page a name edit goes through usernameChanged() instead of the plain
            // setter; this is the page that shows the name's availability.
            if (f == LoginField::user && c_.mode() == LoginMode::details) {
              c_.usernameChanged(text);
            } else {
              c_.setField(f, text);
            }
          },
      .onSubmitted = [onEnter = std::move(onEnter)](const std::string&) { onEnter(); },
  }));
  tf->set_hexpand(true);
  tf->entry()->set_name(name);
  entries_[f] = tf;
  card_->column().pack_start(*tf, false, false);
  return tf;
}

// The original label is kept in primaryText_ because refresh() derives the shown label from it
// each time. Deriving it from the button's current label would build on an already altered text.
Gtk::Button* LoginScreen::primary(std::string label, std::function<void()> action) {
  primaryText_ = label;
  primary_ = makePageButton(label, buttonkind::kFilled, "primary");
  primary_->signal_clicked().connect(std::move(action));
  card_->column().pack_start(*primary_, false, false);
  return primary_;
}

Gtk::Button* LoginScreen::secondary(const std::string& label, std::function<void()> action) {
  Gtk::Button* b = makePageButton(label, buttonkind::kText, "secondary");
  b->signal_clicked().connect(std::move(action));
  // Remembered so that refresh() can disable these buttons together with the primary one while the
  // controller is busy.
  secondaries_.push_back(b);
  card_->column().pack_start(*b, false, false);
  return b;
}

void LoginScreen::heading(const std::string& subtitle) {
  Gtk::Label* title = makeText("Tolvek", "auth-heading");
  title->set_name("screen-title");
  card_->column().pack_start(*title, false, false);
  if (subtitle.empty()) return;
  Gtk::Label* sentence = makeText(subtitle, "auth-body");
  sentence->set_name("screen-sentence");
  card_->column().pack_start(*sentence, false, false);
}

// Puts the text on the left and the progress on the right; step 1 reads "1 of 2". The total is
// fixed in the text, so a further step needs a change here.
void LoginScreen::stepTitle(const std::string& text, int step) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  row->set_name("step-title");
  row->pack_start(*makeText(text, "auth-body"), true, true);
  Gtk::Label* count = makeText(std::to_string(step) + tr(" de 2", " of 2"), "auth-small");
  // makeText() returns a wrapping label; these settings keep the count on one line at its natural
  // width while the title takes the remaining space.
  count->set_hexpand(false);
  count->set_max_width_chars(-1);
  count->set_line_wrap(false);
  row->pack_end(*count, false, false);
  card_->column().pack_start(*row, false, false);
}

// Adds an empty box that refresh() fills with an error or a success line. The message appears
// where the build method calls this, which is above the page's buttons.
void LoginScreen::errorSlot() {
  errorSlot_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  errorSlot_->set_name("error-slot");
  card_->column().pack_start(*errorSlot_, false, false);
}

// Waits for the main loop to be idle because callers ask for focus while the page is still being
// built. The callback is tied to the widget itself, so rebuilding the page before it runs cancels
// it.
void LoginScreen::focusLater(Gtk::Widget* widget) {
  Glib::signal_idle().connect_once(sigc::track_obj(
      [widget] {
        widget->grab_focus();
        // The caret at the end, nothing selected (a field refilled after a rebuild keeps its text).
        if (auto* entry = dynamic_cast<Gtk::Entry*>(widget)) entry->set_position(-1);
      },
      *widget));
}

// ---- pages ----

void LoginScreen::buildSignInForm() {
  // One method serves both modes: registering adds the e-mail and invite code fields and the beta
  // note. Enter in any of the fields does the same as the primary button.
  const bool reg = c_.mode() == LoginMode::register_;
  heading(reg ? tr("Criar conta", "Create account") : tr("Entrar", "Sign in"));
  auto submit = [this] { c_.submit(); };
  AppTextField* user = field(LoginField::user, tr("Usuário", "Username"), "user", submit);
  focusLater(user->entry());
  if (reg) field(LoginField::email, "E-mail", "email", submit, FieldKind::email);
  field(LoginField::password, tr("Senha", "Password"), "password", submit, FieldKind::password);
  if (reg) {
    field(LoginField::inviteCode, tr("Código de convite (ex.: ABCD-EFGH)", "Invite code (e.g. ABCD-EFGH)"),
          "invite-code", submit, FieldKind::code);
    card_->column().pack_start(*makeText(tr("O Tolvek está em beta: cada pessoa recebe 10 convites para chamar quem quiser.",
                                            "Tolvek is in beta: everyone gets 10 invites to bring in whoever they like."),
                                         "auth-small"),
                               false, false);
  }
  errorSlot();
  primary(reg ? tr("Criar conta", "Create account") : tr("Entrar", "Sign in"), submit);
  if (reg) {
    secondary(tr("Já tenho conta", "I already have an account"), [this] { c_.go(LoginMode::signIn); });
  } else {
    secondary(tr("Criar uma conta", "Create an account"), [this] { c_.startSignup(); });
  }
}

// The page has two shapes. Until the sign-up status is known it shows a spinner with no fields and
// no primary button; once it is known, the changed page key brings a rebuild with the account and
// two password fields. The error slot and the way back are in both, so a failed status request can
// still be shown and left.
void LoginScreen::buildPasswordForm() {
  card_->column().pack_start(*makeText(tr("Defina sua senha", "Set your password"), "auth-title"), false, false);
  if (const auto& status = c_.signupStatus()) {
    card_->column().pack_start(*makeText("@" + status->username, "auth-strong"), false, false);
    if (status->emailMasked) card_->column().pack_start(*makeText(*status->emailMasked, ""), false, false);
    auto submit = [this] { c_.submitPassword(); };
    AppTextField* password = field(
        LoginField::password, tr("Senha", "Password"), "password",
        [this] {
          // Enter in the first field moves on to the second instead of submitting. The second does
          // not exist yet when this callback is made, so it is looked up when Enter is pressed.
          if (auto it = entries_.find(LoginField::password2); it != entries_.end()) it->second->focus();
        },
        FieldKind::password);
    focusLater(password->entry());
    field(LoginField::password2, tr("Repita a senha", "Repeat the password"), "password2", submit, FieldKind::password);
  } else {
    auto* spinner = Gtk::manage(new Gtk::Spinner);
    spinner->set_name("spinner");
    spinner->set_size_request(px(20), px(20));
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->start();
    card_->column().pack_start(*spinner, false, false);
  }
  errorSlot();
  if (c_.signupStatus()) primary(tr("Entrar", "Sign in"), [this] { c_.submitPassword(); });
  secondary(tr("Voltar para entrar", "Back to sign in"), [this] { c_.backToSignIn(); });
}

void LoginScreen::buildDetailsForm() {
  heading("");
  stepTitle(tr("Criar conta", "Create account"), 1);
  auto submit = [this] { c_.submitDetails(); };
  focusLater(field(LoginField::email, "E-mail", "email", submit, FieldKind::email)->entry());
  field(LoginField::user, tr("Usuário", "Username"), "user", submit);
  // Sits directly below the username and exists only on this page; refresh() fills it from the
  // controller's availability.
  availSlot_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  availSlot_->set_name("availability");
  card_->column().pack_start(*availSlot_, false, false);
  errorSlot();
  primary(tr("Próximo", "Next"), submit);
  secondary(tr("Já tenho conta", "I already have an account"), [this] { c_.go(LoginMode::signIn); });
}

void LoginScreen::buildInviteForm() {
  // Someone whose account is already reserved did not come through the details step, so the page
  // has a plain title instead of "2 of 2".
  if (c_.fromReserved()) {
    card_->column().pack_start(*makeText(tr("Sua conta está na fila", "Your account is on the waitlist"), "auth-title"),
                               false, false);
  } else {
    heading("");
    stepTitle(tr("Tem um convite?", "Got an invite?"), 2);
  }
  auto submit = [this] { c_.submitInvite(); };
  focusLater(field(LoginField::inviteCode, tr("Código de convite (ex.: ABCD-EFGH)", "Invite code (e.g. ABCD-EFGH)"),
                   "invite-code", submit, FieldKind::code)
                 ->entry());
  errorSlot();
  primary(tr("Continuar", "Continue"), submit);
  secondary(tr("Não tenho convite", "I don't have an invite"), [this] { c_.go(LoginMode::waitlist); });
}

void LoginScreen::buildInvited() {
  card_->column().pack_start(*makeText(tr("Você está dentro!", "You're in!"), "auth-title"), false, false);
  const auto& email = c_.accountEmail();
  card_->column().pack_start(
      *makeText(email ? tr("Confira ", "Check ") + *email + tr(" para definir a senha.", " to set your password.")
                      : tr("Confira seu e-mail para definir a senha.", "Check your e-mail to set your password."),
                "auth-body"),
      false, false);
  errorSlot();
  // The button is not registered through primary(), because its label and sensitivity follow the
  // countdown and not the busy state. The callback can hold the raw pointer since the countdown's
  // address is part of pageKey(): another countdown leads to a new page and a new button.
  if (ResendCountdown* countdown = c_.resendButton()) {
    resend_ = makePageButton(countdown->label(), buttonkind::kFilled, "resend");
    resend_->signal_clicked().connect([countdown] { countdown->press(); });
    card_->column().pack_start(*resend_, false, false);
    // Each change of the countdown refreshes the label. The subscription is kept apart from subs_
    // because it ends with the page, not with the screen.
    resendSub_ = countdown->listen([this] { refresh(); });
  }
  secondary(tr("Voltar para entrar", "Back to sign in"), [this] { c_.backToSignIn(); });
}

void LoginScreen::buildWaitlist() {
  card_->column().pack_start(*makeText(tr("Você está na fila", "You're on the waitlist"), "auth-title"), false, false);
  // With a held name of ana the sentence reads "We're holding @ana for you."; without one, a
  // general sentence is used.
  const auto& held = c_.heldUserName();
  card_->column().pack_start(
      *makeText(held ? tr("Guardamos @", "We're holding @") + *held +
                           tr(" para você. Avisamos por e-mail quando abrir.", " for you. We'll e-mail you when it opens.")
                     : tr("Guardamos seu nome de usuário. Avisamos por e-mail quando abrir.",
                          "We're holding your username. We'll e-mail you when it opens."),
                "auth-body"),
      false, false);
  errorSlot();
  secondary(tr("Tenho um convite", "I have an invite"), [this] { c_.go(LoginMode::invite); });
  secondary(tr("Voltar para entrar", "Back to sign in"), [this] { c_.backToSignIn(); });
}

// ---- refreshing what changes within a page ----

void LoginScreen::syncFields() {
  syncing_ = true;
  for (auto& [f, tf] : entries_) {
    // A field that already shows the controller's text is left alone, so a refresh caused by
    // typing does not rewrite the field being typed in.
    if (tf->text() != c_.field(f)) tf->setText(c_.field(f));
  }
  syncing_ = false;
}

void LoginScreen::refresh() {
  syncFields();
  const bool busy = c_.busy();
  if (primary_) {
    primary_->set_label(c_.primaryLabel(primaryText_));
    primary_->set_sensitive(!busy);
  }
  for (Gtk::Button* b : secondaries_) b->set_sensitive(!busy);
  if (errorSlot_) {
    // get_children() returns a copy of the list, so removing from the box inside the loop does not
    // disturb the iteration.
    for (Gtk::Widget* w : errorSlot_->get_children()) errorSlot_->remove(*w);
    // An error takes precedence: a success message is shown only when there is no error.
    if (auto error = c_.error()) {
      errorSlot_->pack_start(*makeInlineError(*error), false, false);
    } else if (auto ok = c_.success()) {
      errorSlot_->pack_start(*makeOkLine(*ok), false, false);
    }
    // A hidden box takes no room in the column, so a page without a message has no gap here.
    errorSlot_->set_visible(!errorSlot_->get_children().empty());
    errorSlot_->set_margin_top(errorSlot_->get_children().empty() ? 0 : px(4));
  }
  if (availSlot_) {
    for (Gtk::Widget* w : availSlot_->get_children()) availSlot_->remove(*w);
    // A free name gives the success line and a known problem gives the error; in any other state
    // the slot stays empty and hidden.
    if (c_.availability() == Avail::free) {
      // Shows the normalized name, which may differ from what was typed into the field.
      const std::string name = LoginController::normalize(c_.field(LoginField::user));
      availSlot_->pack_start(*makeOkLine("@" + name + tr(" está livre", " is available")), false, false);
    } else if (auto e = c_.availabilityError()) {
      availSlot_->pack_start(*makeInlineError(*e), false, false);
    }
    availSlot_->set_visible(!availSlot_->get_children().empty());
  }
  if (resend_) {
    ResendCountdown* countdown = c_.resendButton();
    resend_->set_label(countdown->label());
    resend_->set_sensitive(countdown->enabled());
  }
}

// The map holds weak pointers, so the screens alone keep a state alive. A new screen takes over
// the state only if it is made while the former one still exists; after the last screen has gone,
// lock() yields null and the next screen starts afresh.
Gtk::Widget* makeLoginScreen(Scope& scope) {
  static std::map<const TolvekClient*, std::weak_ptr<LoginScreenState>> live;
  std::shared_ptr<LoginScreenState> state = live[&scope.client].lock();
  if (!state) {
    state = std::make_shared<LoginScreenState>(scope.client);
    live[&scope.client] = state;
  }
  auto* screen = Gtk::manage(new LoginScreen(state));
  Subscription notices = scope.client.notices().listen([screen](const std::string& text) { showToast(*screen, text); });
  // The listener captures the raw screen pointer, so its subscription is bound to the screen's
  // lifetime.
  keepWhileAlive(*screen, std::move(notices));
  return screen;
}

}  // namespace tolvek
