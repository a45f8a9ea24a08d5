// The screen shown while nobody is signed in: sign-in, the classic account form, the sign-up
// steps and the set-password page, as LoginController decides; this is only its widgets.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>

#include <map>
#include <memory>
#include <string>

#include "base/notifier.h"
#include "signin/login_controller.h"

namespace tolvek {

struct Scope;
class AppTextField;
class AuthCard;
struct LoginScreenState;

class LoginScreen : public Gtk::Box {
 public:
  // state is shared with the screen this one replaces when the language changes.
  explicit LoginScreen(std::shared_ptr<LoginScreenState> state);
  ~LoginScreen() override;
  LoginController& controller();

 private:
  // The page's identity: a new one is built when it changes, else the page is refreshed.
  std::string pageKey() const;
  void update();
  void buildPage();
  void refresh();
  void syncFields();

  void buildSignInForm();
  void buildPasswordForm();
  void buildDetailsForm();
  void buildInviteForm();
  void buildInvited();
  void buildWaitlist();

  enum class FieldKind { text, email, password, code };
  AppTextField* field(LoginField f, const std::string& hint, const std::string& name, std::function<void()> onEnter,
                      FieldKind kind = FieldKind::text);
  Gtk::Button* primary(std::string label, std::function<void()> action);
  Gtk::Button* secondary(const std::string& label, std::function<void()> action);
  void heading(const std::string& subtitle);
  void stepTitle(const std::string& text, int step);
  void errorSlot();
  void focusLater(Gtk::Widget* widget);

  std::shared_ptr<LoginScreenState> state_;
  LoginController& c_;
  AuthCard* card_;
  std::string key_;
  std::map<LoginField, AppTextField*> entries_;
  Gtk::Button* primary_ = nullptr;
  std::string primaryText_;
  std::vector<Gtk::Button*> secondaries_;
  Gtk::Box* errorSlot_ = nullptr;
  Gtk::Box* availSlot_ = nullptr;
  Gtk::Button* resend_ = nullptr;
  Subscription resendSub_;
  bool syncing_ = false;
  Subscriptions subs_;
};

// A managed LoginScreen named "login-screen" for the root view.
Gtk::Widget* makeLoginScreen(Scope& scope);

}  // namespace tolvek
