// TolvekClient: construction, start-up, sign-in and sign-up, e-mail state, account refresh,
// sign-out and the client's own settings.
#include "core/client/tolvek_client.h"

#include <cmath>
#include <cstdlib>

#include <glib.h>

#include "core/api/api.h"
#include "core/api/error_text.h"
#include "base/app_log.h"
#include "base/clock.h"
#include "base/text.h"
#include "core/store/drafts.h"
#include "core/media/media_library.h"
#include "core/model/media_policy.h"
#include "core/model/people.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"

namespace tolvek {

namespace {

constexpr std::string_view kClientTag = "client";
// The server a token sign-in goes to when signed out and TOLVEK_HOMESERVER is unset.
constexpr std::string_view kClientDefaultServer = "tolvek.app";

// Reads a stored list with one entry per line. Empty lines are dropped, so "a\n\nb" gives a and b,
// and a missing text gives an empty list.
std::vector<std::string> clientLines(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text) return out;
  for (auto& line : split(*text, "\n"))
    if (!line.empty()) out.push_back(std::move(line));
  return out;
}

// Keeps the interface scale within 0.8 to 1.5: 2.0 becomes 1.5 and 0.5 becomes 0.8.
double clientClampScale(double scale) { return std::min(1.5, std::max(0.8, scale)); }

}  // namespace

// The store is given this->dataDir because the parameter of the same name has already been moved
// from. Members are initialised in declaration order, so ownSecrets_ and dataDir must be declared
// before store.
TolvekClient::TolvekClient(std::filesystem::path dataDir, std::filesystem::path cacheDir)
    : ownSecrets_(makeLibsecretStore()),
      dataDir(std::move(dataDir)),
      cacheDir(std::move(cacheDir)),
      store(this->dataDir, *ownSecrets_),
      txnCounter(nowMs()) {}

TolvekClient::TolvekClient(std::filesystem::path dataDir, std::filesystem::path cacheDir, SecretStore& secrets)
    : dataDir(std::move(dataDir)), cacheDir(std::move(cacheDir)), store(this->dataDir, secrets), txnCounter(nowMs()) {}

// The watches end before anything else, so a coroutine that resumes later finds its watch dead and
// leaves the members alone.
TolvekClient::~TolvekClient() {
  life_.end();
  sessionLife_.end();
  syncGeneration++;
  if (api_) api_->close();
}

MediaLibrary& TolvekClient::library() {
  if (!library_) {
    // The library asks for the Api through this function instead of holding one, so it follows a
    // change of session and gets null once the client is gone.
    library_ = std::make_unique<MediaLibrary>(
        [this, alive = life_.watch()]() -> std::shared_ptr<Api> { return alive ? api_ : nullptr; }, dataDir, store);
  }
  return *library_;
}

Drafts& TolvekClient::drafts() {
  if (!drafts_) drafts_ = std::make_unique<Drafts>(store);
  return *drafts_;
}

Api& TolvekClient::api() const {
  if (!api_) throw signedOutError();
  return *api_;
}

SessionTicket TolvekClient::currentSession() const {
  // During a sign-out api_ is still set while the server is being told, so the flag is needed to
  // keep new work from starting in the ending session.
  if (signingOut_ || !api_) return SessionTicket();
  return SessionTicket(sessionLife_.watch(), api_);
}

SessionTicket TolvekClient::requireSession() const {
  SessionTicket ticket = currentSession();
  if (!ticket.current()) throw signedOutError();
  return ticket;
}

// The shared pointer keeps the room alive for the caller even if clearAccountState empties the
// list meanwhile.
std::shared_ptr<Room> TolvekClient::room(std::string_view roomId) const {
  const auto* found = rooms.find(roomId);
  return found ? *found : nullptr;
}

// Suspends until the main loop runs an idle source at default priority. The source owns a heap
// copy of the completion, which its destroy function deletes whether or not the callback ran.
Task<void> TolvekClient::nextTurn() {
  Completion<void> turn;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<Completion<void>*>(data)->setValue();
        return G_SOURCE_REMOVE;
      },
      new Completion<void>(turn), [](gpointer data) { delete static_cast<Completion<void>*>(data); });
  co_await turn;
}

Task<void> TolvekClient::storeSetting(std::string key, std::string text) {
  co_await store.setString(std::move(key), std::move(text));
  co_await nextTurn();
}

// ---- start-up ----

void TolvekClient::loadLocale() {
  locale.set(parseAppLocale(store.getString("locale").value_or("")));
  L10n::choice = locale.value();
  if (auto text = store.getString("ui_scale")) {
    char* end = nullptr;
    std::string s = trimmed(*text);
    double v = s.empty() ? NAN : std::strtod(s.c_str(), &end);
    // The whole trimmed text must be a finite number. "1.25" is taken, "1.2x" is ignored because
    // parsing stops at the x, and "3" is clamped to 1.5.
    if (!s.empty() && end && *end == '\0' && std::isfinite(v)) uiScale.set(clientClampScale(v));
  }
}

// Starts the client in dependent steps: the store first, since the language, settings and session
// are read from it, then the media library, then the cached rooms, and only then the sync. The
// watch is checked after each wait because the client may be destroyed during it.
Task<void> TolvekClient::open() {
  auto alive = life_.watch();
  co_await store.open();
  if (!alive) co_return;
  loadLocale();
  co_await library().open();
  if (!alive) co_return;
  // These hooks are static and can outlive this client, so they carry its watch and do nothing
  // once it has ended.
  Api::onEmailUnverified = [this, alive] {
    if (alive) onEmailUnverified();
  };
  People::instance().fetchProfile = [this, alive](const std::string& userId) {
    if (alive) fetchProfile(userId);
  };

  session = store.session();
  if (session) {
    api_ = std::make_shared<Api>(session->homeserver, session->accessToken);
    std::vector<Room> stored = co_await store.rooms();
    if (!alive) co_return;
    for (auto& r : stored) {
      // The id is copied out first because the room itself is moved into the shared pointer below.
      std::string id = r.id;
      if (r.isDirect) directIds.insert(id);
      rooms.put(id, std::make_shared<Room>(std::move(r)));
    }
    failAbandonedEchoes();
    reopenHistory();
    for (auto& id : clientLines(store.getString("hidden_rooms"))) hiddenIds.insert(id);
    groupOrder = clientLines(store.getString("group_order"));
    dmOrder = clientLines(store.getString("dm_order"));
    presence = parsePresence(store.getString("presence").value_or(""));
    onboarding.set(OnboardingState::fromJson(store.getString("onboarding")));
    refreshMyName();
    // An account with an unverified address does not sync yet; applyEmailFields starts the loop
    // when the address becomes verified.
    if (session->emailVerified) startSync();
    spawn("account", refreshAccount());
    spawn("rooms", refreshRoomKinds());
    spawn("calls", refreshCallMembers());
  }
  notifyListeners();
}

// An echo restored from the cache never reached the server in the run that made it: nothing is
// delivering it any more, so it shows as failed and can be sent again.
void TolvekClient::failAbandonedEchoes() {
  for (auto& [id, r] : rooms) {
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
  if (!session) return;
  // No captures: the coroutine keeps its parameters in its own frame.
  auto keep = [](TolvekClient* self, LifeGuard::Watch alive, Session s) -> Task<void> {
    // Saving can change whether the sign-in is remembered, so the value is compared before and
    // after, and listeners are told only of a difference.
    const bool remembered = self->signInRemembered();
    Task<void> saved = self->store.setSession(std::move(s));
    co_await saved;
    if (alive && remembered != self->signInRemembered()) self->notifyListeners();
  };
  // The coroutine gets its own copy of the session, so a later change or sign-out does not alter
  // what this save writes.
  spawn("session", keep(this, life_.watch(), *session));
}

// Everything that belongs to one account; nothing of it may outlive a sign-out or reach the
// next account.
void TolvekClient::clearAccountState() {
  rooms.clear();
  directIds.clear();
  hiddenIds.clear();
  groupOrder.clear();
  dmOrder.clear();
  displayname.reset();
  avatarUrl.reset();
  plus = false;
  profiles.clear();
  People::instance().clear();
  // Counted up rather than set back to 0, so that the new value differs from the one listeners saw
  // last. presenceRev below works the same way.
  profileRev.set(profileRev.value() + 1);
  presence = Presence::online;
  presences.clear();
  presenceSeen.clear();
  if (peerHold_) peerHold_->clear();
  presenceRev.set(presenceRev.value() + 1);
  connection = Connection::starting;
  communities.set(std::nullopt);
  communityInboxUnread.set(0);
  onboarding.set(std::nullopt);
  isAdmin.set(false);
  isDeveloper.set(false);
  mediaInFlight.clear();
  failedMedia.clear();
  primedAvatar.reset();
  reactionsBeingRemoved_.clear();
}

// Returns at once when no sign-out is running. Otherwise it waits for endSignOut, after which the
// caller must check its watch again.
Task<void> TolvekClient::afterSignOut() {
  if (!signingOut_) co_return;
  Completion<void> done;
  signOutWaiters_.push_back(done);
  co_await done;
}

void TolvekClient::endSignOut() {
  signingOut_ = false;
  // The list is moved out and the flag cleared before anyone is woken, so a waiter that begins
  // another sign-out fills a fresh list instead of changing the one being walked.
  std::vector<Completion<void>> waiters = std::move(signOutWaiters_);
  signOutWaiters_.clear();
  for (auto& w : waiters) w.setValue();
}

// Makes next the client's session; the sign-in methods end here. The old account's state is
// cleared before notifyListeners, so listeners called there find the new session without the
// previous rooms.
void TolvekClient::install(Session next) {
  // A loop of the previous session must not go on with the new Api.
  syncGeneration++;
  // Ends the tickets of the previous session, so their work stops at its next check. It must
  // precede refreshAccount, which takes a ticket of the new session.
  sessionLife_.renew();
  session = std::move(next);
  storeSessionLater();
  if (api_) api_->close();
  api_ = std::make_shared<Api>(session->homeserver, session->accessToken);
  clearAccountState();
  notifyListeners();
  if (session->emailVerified) startSync();
  spawn("account", refreshAccount());
}

Task<void> TolvekClient::login(std::string server, std::string user, std::string password) {
  auto alive = life_.watch();
  std::string base = co_await Api::discover(server);
  Session s = co_await Api::login(base, trimmed(user), password, std::string(kDeviceName));
  if (!alive) co_return;
  // A sign-out still in progress goes on to clear the account state and the stored session.
  // Installing before it is over would lose the new sign-in.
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

// Signs in with a token, with three outcomes: the same account keeps its present session, another
// account is signed out first, and with no session the new one is simply installed.
Task<void> TolvekClient::loginWithToken(std::string token) {
  auto alive = life_.watch();
  std::string base;
  if (session) {
    base = session->homeserver;
  } else {
    // An empty variable counts as unset, so the default server is used in both cases.
    const char* env = std::getenv("TOLVEK_HOMESERVER");
    // Named first: a string temporary inside the co_await expression is destroyed twice (GCC 12).
    std::string server = env && *env ? std::string(env) : std::string(kClientDefaultServer);
    base = co_await Api::discover(std::move(server));
  }
  Session fresh = co_await Api::loginWithToken(base, token, std::string(kDeviceName));
  if (!alive) co_return;
  if (session && session->userId == fresh.userId) {
    // Same account: keep this device; the extra one is signed out again.
    auto extra = std::make_shared<Api>(fresh.homeserver, fresh.accessToken);
    // The parameter keeps the extra Api alive for the length of the call. A failed logout is
    // ignored and the Api is closed either way.
    auto signOut = [](std::shared_ptr<Api> other) -> Task<void> {
      try {
        co_await other->logout();
      } catch (const std::exception&) {
      }
      other->close();
    };
    spawn("session", signOut(extra));
    // If this session was still waiting for its address to be verified, this also starts the sync.
    applyEmailFields(fresh.email, true);
    spawn("account", refreshAccount());
    co_return;
  }
  if (session) {
    co_await logout();
    if (!alive) co_return;
  }
  install(std::move(fresh));
}

Task<std::string> TolvekClient::signupBase(std::string input) {
  // The key is the input exactly as given, so two spellings of one server are looked up
  // separately. An exception from discover leaves no entry, and the next call tries again.
  if (auto it = signupBases.find(input); it != signupBases.end()) co_return it->second;
  auto alive = life_.watch();
  std::string base = co_await Api::discover(input);
  if (alive) signupBases[input] = base;
  co_return base;
}

Task<bool> TolvekClient::supportsSignup(std::string server) {
  try {
    std::string base = co_await signupBase(server);
    auto features = co_await Api::features(base);
    co_return features.count("zentor.signup") > 0;
  } catch (const std::exception&) {
    // False also covers a server that could not be reached or answered with an error, so it does
    // not prove that sign-up is missing.
    co_return false;
  }
}

Task<void> TolvekClient::checkUsername(std::string server, std::string username) {
  std::string base = co_await signupBase(server);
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
  install(std::move(s));
}

// ---- e-mail ----

void TolvekClient::applyEmailFields(std::optional<std::string> email, bool verified) {
  if (!session) return;
  // Without this return, each account refresh would save the session and notify listeners even
  // when nothing had changed.
  if (verified == session->emailVerified && email == session->email) return;
  // Read before the session is replaced, because the sync may start only on the step from
  // unverified to verified; a second start on an already verified session is avoided.
  const bool wasVerified = session->emailVerified;
  if (email) {
    session = session->copyWith(email, verified);
  } else {
    session = session->copyWith(std::nullopt, verified);
  }
  storeSessionLater();
  notifyListeners();
  if (!wasVerified && verified) startSync();
}

void TolvekClient::onEmailUnverified() {
  if (!session || !session->emailVerified) return;
  // Stops the running sync loop by making its generation outdated. The early return above ignores
  // repeated reports once the session is marked unverified.
  syncGeneration++;
  applyEmailFields(session->email, false);
}

Task<EmailStatus> TolvekClient::emailStatus() { co_return co_await api().emailStatus(); }

Task<std::optional<std::string>> TolvekClient::resendEmail() { co_return co_await api().resendEmail(); }

Task<std::optional<std::string>> TolvekClient::setEmail(std::string email) {
  auto alive = life_.watch();
  auto reported = co_await api().setEmail(email);
  if (!alive) co_return reported;
  // Checked after the wait because the user may have signed out or verified the address meanwhile.
  // The reported address is returned to the caller in either case.
  if (session && !session->emailVerified && reported) {
    session = session->copyWith(reported);
    storeSessionLater();
    notifyListeners();
  }
  co_return reported;
}

void TolvekClient::markEmailVerified(std::optional<std::string> email) {
  if (!session) return;
  // Without an address the session's current one is passed on, so only the verified flag can
  // change.
  applyEmailFields(email ? email : session->email, true);
}

// ---- account ----

Task<void> TolvekClient::refreshAccount() {
  // The ticket ties the answer to the session that asked: if the account changed during the
  // request, the result is dropped and cannot mark the next account as admin or developer.
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) co_return;
  try {
    JsonObject me = co_await ticket.api().whoami();
    if (!ticket.current()) co_return;
    isAdmin.set(optBool(me, "zentor.admin").value_or(false));
    // Worked out afresh from the whole list, so losing the badge also turns the flag off.
    bool developer = false;
    for (const auto& badge : stringList(me, "zentor.badges_all"))
      if (badge == "developer") developer = true;
    isDeveloper.set(developer);
    // Only an explicit false counts as unverified. A server that leaves the field out gives true,
    // so the account is not kept from syncing.
    applyEmailFields(optString(me, "zentor.email"), optBool(me, "zentor.email_verified") != std::optional<bool>(false));
    auto username = optString(me, "zentor.username");
    if (session && username && username != session->username) {
      session = session->copyWith(std::nullopt, std::nullopt, username);
      storeSessionLater();
      notifyListeners();
    }
  } catch (const std::exception& e) {
    logD(kClientTag, std::string("whoami: ") + e.what());
  }
}

// Signs out on the server and then locally. Tickets end before the first wait, so work of this
// session stops even while the server is still answering.
Task<void> TolvekClient::logout() {
  auto alive = life_.watch();
  // Sign-ins that arrive meanwhile wait until this one is over, however it ends.
  struct SignOutGuard {
    TolvekClient* client;
    LifeGuard::Watch alive;
    ~SignOutGuard() {
      // The destructor runs on each way out of the coroutine, exceptions included, and needs the
      // watch because the client may already be gone by then.
      if (alive) client->endSignOut();
    }
  };
  signingOut_ = true;
  SignOutGuard guard{this, alive};
  syncGeneration++;
  sessionLife_.renew();
  // This own reference keeps the Api usable across the wait and lets the comparison below tell
  // whether another one has taken its place.
  std::shared_ptr<Api> current = api_;
  if (current) {
    try {
      co_await current->logout();
    } catch (const std::exception&) {
    }
    if (!alive) co_return;
    current->close();
  }
  if (api_ == current) {
    api_.reset();
    session.reset();
  }
  clearAccountState();
  co_await store.setSession(std::nullopt);
  co_await nextTurn();
  if (!alive) co_return;
  // Language and scale belong to the device rather than the account. They are written again after
  // the stored session is removed, unless they have their default values.
  if (locale.value() != AppLocale::system) {
    co_await storeSetting("locale", std::string(appLocaleName(locale.value())));
    if (!alive) co_return;
  }
  if (uiScale.value() != 1.0) {
    co_await storeSetting("ui_scale", formatDouble(uiScale.value()));
    if (!alive) co_return;
  }
  notifyListeners();
}

// ---- settings ----

Task<void> TolvekClient::setLocale(AppLocale value) {
  if (value == locale.value()) co_return;
  // Set before the notifier fires, so that listeners rebuilding their texts already get the new
  // language.
  L10n::choice = value;
  locale.set(value);
  co_await storeSetting("locale", std::string(appLocaleName(value)));
}

Task<void> TolvekClient::setUiScale(double scale) {
  double clamped = clientClampScale(scale);
  // Compared after clamping: asking for 2.0 when the scale is already 1.5 writes nothing.
  if (clamped == uiScale.value()) co_return;
  uiScale.set(clamped);
  co_await storeSetting("ui_scale", formatDouble(clamped));
}

Task<void> TolvekClient::setOnboarding(OnboardingState state) {
  // The screen changes at once, the copy in the account data is sent in the background, and only
  // the local write is waited for.
  onboarding.set(state);
  putAccountDataLater(kClientTag, "zentor.onboarding", state.toContent());
  co_await storeSetting("onboarding", state.toJson());
}

Task<void> TolvekClient::refreshMediaPolicy() {
  try {
    // api() is called inside the try, so being signed out is printed like any other failure. On a
    // failure or an empty answer the policy in force stays.
    auto policy = co_await api().mediaPolicy();
    if (policy) MediaPolicy::current = *policy;
  } catch (const std::exception& e) {
    g_print("media/config: %s\n", e.what());
  }
}

}  // namespace tolvek
