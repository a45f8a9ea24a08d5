// TolvekClient: start-up, sign-in and sign-up, e-mail state, the account refresh and sign-out,
// and what belongs to one account.
#include <cstdlib>

#include "base/app_log.h"
#include "base/text.h"
#include "core/api/api.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/media/media_library.h"
#include "core/model/people.h"
#include "core/model/room.h"

namespace tolvek {

namespace {

// Builds the client's state for one account at start-up, swaps it when someone signs in and clears
// it on sign-out. The sign-in paths get a Session from the server, wait for a running sign-out and
// end in install, except when a token belongs to the account already signed in. Raising
// syncGeneration_ ends the running sync loop, and renewing sessionLife_ marks the change of
// session. Syncing starts only with a verified e-mail address, so a change of that flag also
// starts or stops it.
constexpr std::string_view kTag = "client";
// The server a token sign-in goes to when signed out and TOLVEK_HOMESERVER is unset.
constexpr std::string_view kDefaultServer = "tolvek.app";

// The non-empty lines of a stored setting.
std::vector<std::string> storedLines(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text) return out;
  for (auto& line : split(*text, "\n"))
    if (!line.empty()) out.push_back(std::move(line));
  return out;
}

}  // namespace

Task<void> TolvekClient::open() {
  auto alive = life_.watch();
  co_await store.open();
  if (!alive) co_return;
  loadLocale();
  co_await library().open();
  if (!alive) co_return;
  // These hooks live outside the client and may be called after it is gone, hence the watch in
  // each of them.
  Api::onEmailUnverified = [this, alive] {
    if (alive) onEmailUnverified();
  };
  People::instance().fetchProfile = [this, alive](const std::string& userId) {
    if (alive) fetchProfile(userId);
  };

  session_ = store.session();
  if (session_) {
    api_ = std::make_shared<Api>(session_->homeserver, session_->accessToken);
    std::vector<Room> stored = co_await store.rooms();
    if (!alive) co_return;
    for (auto& r : stored) {
      // The id is copied first, because r is moved from in the call that stores it and the order
      // in which arguments are evaluated is not fixed.
      std::string id = r.id;
      if (r.isDirect) directIds_.insert(id);
      rooms_.put(id, std::make_shared<Room>(std::move(r)));
    }
    // Runs before the sync and any new send, so the only pending echoes it can meet are those
    // loaded from the store.
    failAbandonedEchoes();
    reopenHistory();
    for (auto& id : storedLines(store.getString("hidden_rooms"))) hiddenIds_.insert(id);
    groupOrder_ = storedLines(store.getString("group_order"));
    dmOrder_ = storedLines(store.getString("dm_order"));
    presence_ = parsePresence(store.getString("presence").value_or(""));
    onboarding_.set(OnboardingState::fromJson(store.getString("onboarding")));
    // Needs the rooms loaded above, since the name is taken from the user's own member entry in
    // them.
    refreshMyName();
    if (session_->emailVerified) startSync();
    spawn("account", refreshAccount());
    spawn("rooms", refreshRoomKinds());
    spawn("calls", refreshCallMembers());
  }
  notifyListeners();
}

// An echo restored from the cache never reached the server in the run that made it: nothing is
// delivering it any more, so it shows as failed and can be sent again.
void TolvekClient::failAbandonedEchoes() {
  for (auto& [id, r] : rooms_) {
    for (auto& m : r->timeline) {
      if (m.pending && m.isLocal()) {
        m.pending = false;
        m.failed = true;
      }
    }
  }
}

// ---- sessions ----

void TolvekClient::storeSessionLater() {
  if (!session_) return;
  // No captures: the coroutine keeps its parameters in its own frame.
  auto keep = [](TolvekClient* self, LifeGuard::Watch alive, Session s) -> Task<void> {
    // Read before the write and compared after it, so listeners hear of it only if saving changed
    // whether the sign-in is remembered.
    const bool remembered = self->signInRemembered();
    Task<void> saved = self->store.setSession(std::move(s));
    co_await saved;
    if (alive && remembered != self->signInRemembered()) self->notifyListeners();
  };
  spawn("session", keep(this, life_.watch(), *session_));
}

// Everything that belongs to one account; nothing of it may outlive a sign-out or reach the
// next account.
void TolvekClient::clearAccountState() {
  // Leaves session_ and api_ alone; install and logout deal with those. A new field that belongs
  // to an account has to be reset here as well.
  rooms_.clear();
  directIds_.clear();
  hiddenIds_.clear();
  groupOrder_.clear();
  dmOrder_.clear();
  displayname_.reset();
  avatarUrl_.reset();
  plus_ = false;
  profiles_.clear();
  People::instance().clear();
  // The counter goes up instead of back to zero, so that observers see a new value and read the
  // emptied profiles again. The presence counter below works the same way.
  profileRev_.set(profileRev_.value() + 1);
  presence_ = Presence::online;
  presences_.clear();
  presenceRev_.set(presenceRev_.value() + 1);
  connection_ = Connection::starting;
  communities_.set(std::nullopt);
  communityInboxUnread_.set(0);
  onboarding_.set(std::nullopt);
  isAdmin_.set(false);
  isDeveloper_.set(false);
  mediaCache_.forgetDownloads();
  primedAvatar_.reset();
  reactionsBeingRemoved_.clear();
}

Task<void> TolvekClient::afterSignOut() {
  if (!signingOut_) co_return;
  Completion<void> done;
  // The list holds a copy of the completion that shares its result with the one awaited here, so
  // endSignOut can wake this coroutine.
  signOutWaiters_.push_back(done);
  co_await done;
}

void TolvekClient::endSignOut() {
  signingOut_ = false;
  // The flag is cleared and the list taken over before anyone is woken: a resumed sign-in may run
  // at once, and must neither see a sign-out in progress nor change the list being walked.
  std::vector<Completion<void>> waiters = std::move(signOutWaiters_);
  signOutWaiters_.clear();
  for (auto& w : waiters) w.setValue();
}

// The caller must have waited for a running sign-out first, or that sign-out would clear the state
// set up here.
void TolvekClient::install(Session next) {
  // A loop of the previous session must not go on with the new Api.
  syncGeneration_++;
  sessionLife_.renew();
  session_ = std::move(next);
  storeSessionLater();
  // The old Api is closed before it is replaced; the new one takes server and token from the
  // session just set.
  if (api_) api_->close();
  api_ = std::make_shared<Api>(session_->homeserver, session_->accessToken);
  clearAccountState();
  notifyListeners();
  // An unverified account is installed without syncing; applyEmailFields starts the sync once the
  // address is verified.
  if (session_->emailVerified) startSync();
  spawn("account", refreshAccount());
}

Task<void> TolvekClient::login(std::string server, std::string user, std::string password) {
  auto alive = life_.watch();
  std::string base = co_await Api::discover(server);
  Session s = co_await Api::login(base, trimmed(user), password, std::string(kDeviceName));
  if (!alive) co_return;
  // The new session is already in hand, but installing it during a sign-out would let that
  // sign-out wipe it. The client may go away in this wait too, so the watch is checked again.
  co_await afterSignOut();
  if (!alive) co_return;
  install(std::move(s));
}

Task<void> TolvekClient::registerAccount(std::string server, std::string username, std::string password,
                                         std::string email, std::string inviteCode) {
  auto alive = life_.watch();
  std::string base = co_await Api::discover(server);
  Session s = co_await Api::registerAccount(base, trimmed(username), password, std::string(kDeviceName),
                                            inviteCode, email);
  if (!alive) co_return;
  co_await afterSignOut();
  if (!alive) co_return;
  install(std::move(s));
}

Task<void> TolvekClient::loginWithToken(std::string token) {
  auto alive = life_.watch();
  std::string base;
  if (session_) {
    // While signed in, the token is redeemed at the current server, without discovery or the
    // environment variable.
    base = session_->homeserver;
  } else {
    const char* env = std::getenv("TOLVEK_HOMESERVER");
    // Named first: a string temporary inside the co_await expression is destroyed twice (GCC 12).
    std::string server = env && *env ? std::string(env) : std::string(kDefaultServer);
    base = co_await Api::discover(std::move(server));
  }
  Session fresh = co_await Api::loginWithToken(base, token, std::string(kDeviceName));
  if (!alive) co_return;
  if (session_ && session_->userId == fresh.userId) {
    // Same account: keep this device; the extra one is signed out again.
    auto extra = std::make_shared<Api>(fresh.homeserver, fresh.accessToken);
    auto signOut = [](std::shared_ptr<Api> other) -> Task<void> {
      try {
        // A failure is ignored: the session in use does not depend on the extra device being
        // signed out.
        co_await other->logout();
      } catch (const std::exception&) {
      }
      other->close();
    };
    spawn("session", signOut(extra));
    // A token sign-in counts as verified at first; the refresh spawned next sets the flag from the
    // server's answer.
    applyEmailFields(fresh.email, true);
    spawn("account", refreshAccount());
    co_return;
  }
  if (session_) {
    // Another account is signed in, so it is signed out in full before the new session is
    // installed.
    co_await logout();
    if (!alive) co_return;
  }
  install(std::move(fresh));
}

Task<std::string> TolvekClient::signupBase(std::string input) {
  // The key is the text exactly as passed in. A failed discovery throws before anything is stored,
  // so the next call tries again.
  if (auto it = signupBases_.find(input); it != signupBases_.end()) co_return it->second;
  auto alive = life_.watch();
  std::string base = co_await Api::discover(input);
  if (alive) signupBases_[input] = base;
  co_return base;
}

Task<bool> TolvekClient::supportsSignup(std::string server) {
  try {
    std::string base = co_await signupBase(server);
    auto features = co_await Api::features(base);
    co_return features.count("zentor.signup") > 0;
  } catch (const std::exception&) {
    co_return false;
  }
}

Task<void> TolvekClient::checkUsername(std::string server, std::string username) {
  std::string base = co_await signupBase(server);
  // No value is returned: the caller learns of a problem through an exception.
  co_await Api::usernameAvailable(base, username);
}

Task<SignupStart> TolvekClient::signupStart(std::string server, std::string email, std::string username) {
  std::string base = co_await signupBase(server);
  co_return co_await Api::signupStart(base, trimmed(email), resolveAppLocale(L10n::choice), username);
}

Task<void> TolvekClient::signupResend(std::string server, std::string account) {
  std::string base = co_await signupBase(server);
  co_await Api::signupResend(base, account);
}

Task<void> TolvekClient::signupInvite(std::string server, std::string account, std::string code) {
  std::string base = co_await signupBase(server);
  co_await Api::signupInvite(base, account, trimmed(code));
}

Task<SignupStatus> TolvekClient::signupStatus(std::string server, std::string token) {
  std::string base = co_await signupBase(server);
  co_return co_await Api::signupStatus(base, token);
}

Task<void> TolvekClient::activateSignup(std::string server, std::string token, std::string password) {
  auto alive = life_.watch();
  std::string base = co_await signupBase(server);
  Session s = co_await Api::signupActivate(base, token, password, std::string(kDeviceName));
  if (!alive) co_return;
  co_await afterSignOut();
  if (!alive) co_return;
  // Activation yields a full session, so from here it goes the same way as a password sign-in.
  install(std::move(s));
}

// ---- e-mail ----

void TolvekClient::applyEmailFields(std::optional<std::string> email, bool verified) {
  if (!session_) return;
  // Ends here when nothing differs, so the repeated account refresh neither writes the session nor
  // wakes listeners for no reason.
  if (verified == session_->emailVerified && email == session_->email) return;
  const bool wasVerified = session_->emailVerified;
  if (email) {
    session_ = session_->copyWith(email, verified);
  } else {
    session_ = session_->copyWith(std::nullopt, verified);
  }
  storeSessionLater();
  notifyListeners();
  // Only the step from unverified to verified starts a sync; a changed address on a verified
  // account leaves the running one alone.
  if (!wasVerified && verified) startSync();
}

void TolvekClient::onEmailUnverified() {
  if (!session_ || !session_->emailVerified) return;
  // Ends the running sync loop before the flag drops. A later verification then starts a single
  // new one through applyEmailFields.
  syncGeneration_++;
  applyEmailFields(session_->email, false);
}

Task<EmailStatus> TolvekClient::emailStatus() { co_return co_await api().emailStatus(); }

Task<std::optional<std::string>> TolvekClient::resendEmail() { co_return co_await api().resendEmail(); }

Task<std::optional<std::string>> TolvekClient::setEmail(std::string email) {
  auto alive = life_.watch();
  auto reported = co_await api().setEmail(email);
  if (!alive) co_return reported;
  // The address is taken over only while the account is unverified; the caller gets the server's
  // answer either way.
  if (session_ && !session_->emailVerified && reported) {
    session_ = session_->copyWith(reported);
    storeSessionLater();
    notifyListeners();
  }
  co_return reported;
}

void TolvekClient::markEmailVerified(std::optional<std::string> email) {
  if (!session_) return;
  // Without a new address the known one is kept and just the flag changes.
  applyEmailFields(email ? email : session_->email, true);
}

// ---- account ----

Task<void> TolvekClient::refreshAccount() {
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) co_return;
  try {
    JsonObject me = co_await ticket.api().whoami();
    // The answer belongs to the session that asked; after a change of account it is dropped.
    if (!ticket.current()) co_return;
    isAdmin_.set(optBool(me, "zentor.admin").value_or(false));
    bool developer = false;
    for (const auto& badge : stringList(me, "zentor.badges_all"))
      if (badge == "developer") developer = true;
    isDeveloper_.set(developer);
    // Only an explicit false counts as unverified. If the server leaves the field out, the account
    // is treated as verified and syncs.
    applyEmailFields(optString(me, "zentor.email"), optBool(me, "zentor.email_verified") != std::optional<bool>(false));
    auto username = optString(me, "zentor.username");
    if (session_ && username && username != session_->username) {
      session_ = session_->copyWith(std::nullopt, std::nullopt, username);
      storeSessionLater();
      notifyListeners();
    }
  } catch (const std::exception& e) {
    // A failed refresh is only logged, and the session and flags keep the values they had.
    logD(kTag, std::string("whoami: ") + e.what());
  }
}

Task<void> TolvekClient::logout() {
  auto alive = life_.watch();
  // Sign-ins that arrive meanwhile wait until this one is over, however it ends.
  struct SignOutGuard {
    TolvekClient* client;
    LifeGuard::Watch alive;
    // Runs on every way out of the coroutine, including an exception from the store, so waiting
    // sign-ins are not left hanging. The watch is checked because the client may be gone by then.
    ~SignOutGuard() {
      if (alive) client->endSignOut();
    }
  };
  signingOut_ = true;
  SignOutGuard guard{this, alive};
  // The sync loop and work tied to the session are cut off before the first wait, so they don't go
  // on while the server is being told.
  syncGeneration_++;
  sessionLife_.renew();
  std::shared_ptr<Api> current = api_;
  if (current) {
    try {
      // The sign-out goes on locally even if the server can't be reached.
      co_await current->logout();
    } catch (const std::exception&) {
    }
    if (!alive) co_return;
    current->close();
  }
  // Only the session this call began with is removed; if api_ was replaced during the wait, the
  // newer one stays.
  if (api_ == current) {
    api_.reset();
    session_.reset();
  }
  clearAccountState();
  co_await store.setSession(std::nullopt);
  co_await nextTurn();
  if (!alive) co_return;
  // Language and scale are not part of the account. They are written after the session is cleared
  // from the store, so the choice is there for the next start; default values need no entry.
  if (locale_.value() != AppLocale::system) {
    co_await storeSetting("locale", std::string(appLocaleName(locale_.value())));
    if (!alive) co_return;
  }
  if (uiScale_.value() != 1.0) {
    co_await storeSetting("ui_scale", formatDouble(uiScale_.value()));
    if (!alive) co_return;
  }
  notifyListeners();
}

}  // namespace tolvek
