// The screen shown while the signed-in account's e-mail is not yet verified; its decisions are
// VerifyEmailController's, this is only its widgets.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>

#include <memory>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "signin/verify_email_controller.h"

namespace tolvek {

struct Scope;
class AppTextField;
class AuthCard;
struct VerifyScreenState;

class VerifyEmailScreen : public Gtk::Box {
 public:
  explicit VerifyEmailScreen(std::shared_ptr<VerifyScreenState> state);
  ~VerifyEmailScreen() override { life_.end(); }
  VerifyEmailController& controller();

 private:
  void build();
  void refresh();
  void confirmSignOut();
  Task<void> askSignOut();

  std::shared_ptr<VerifyScreenState> state_;
  VerifyEmailController& c_;
  AuthCard* card_;
  bool builtEditing_ = false;
  int builtCounter_ = -1;
  Gtk::Label* body_ = nullptr;
  AppTextField* address_ = nullptr;
  Gtk::Button* send_ = nullptr;
  Gtk::Button* resend_ = nullptr;
  Subscription resendSub_;
  Subscriptions subs_;
  LifeGuard life_;
};

// A managed VerifyEmailScreen named "verify-email-screen" for the root view.
Gtk::Widget* makeVerifyEmailScreen(Scope& scope);


}  // namespace tolvek
