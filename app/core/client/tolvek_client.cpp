// TolvekClient: construction, the parts it owns, the session tickets, store writes and the
// client's own settings (language, scale, first-run guide, media policy).
#include "core/client/tolvek_client.h"

#include <cmath>
#include <cstdlib>

#include <glib.h>

#include "base/app_log.h"
#include "base/clock.h"
#include "base/text.h"
#include "core/api/api.h"
#include "core/api/error_text.h"
#include "core/media/media_library.h"
#include "core/model/media_policy.h"
#include "core/model/room.h"
#include "core/store/drafts.h"
#include "core/store/secret_store.h"

namespace tolvek {

namespace {

constexpr std::string_view kTag = "client";

double clampScale(double scale) { return std::min(1.5, std::max(0.8, scale)); }

}  // namespace

TolvekClient::TolvekClient(std::filesystem::path dataDir, std::filesystem::path cacheDir)
    : ownSecrets_(makeLibsecretStore()),
      dataDir(std::move(dataDir)),
      cacheDir(std::move(cacheDir)),
      store(this->dataDir, *ownSecrets_),
      outbox_(nowMs()),
      presences_([this] { presenceRev_.set(presenceRev_.value() + 1); }),
      mediaCache_(this->cacheDir / "media") {
  wireMediaCache();
}

TolvekClient::TolvekClient(std::filesystem::path dataDir, std::filesystem::path cacheDir, SecretStore& secrets)
    : dataDir(std::move(dataDir)),
      cacheDir(std::move(cacheDir)),
      store(this->dataDir, secrets),
      outbox_(nowMs()),
      presences_([this] { presenceRev_.set(presenceRev_.value() + 1); }),
      mediaCache_(this->cacheDir / "media") {
  wireMediaCache();
}

TolvekClient::~TolvekClient() {
  life_.end();
  sessionLife_.end();
  syncGeneration_++;
  if (api_) api_->close();
}

// The cache goes away with the client, and with it every call of these.
void TolvekClient::wireMediaCache() {
  mediaCache_.setOnReady([this](const std::string& key) { mediaReady_.emit(key); });
  mediaCache_.setOnExpired([this](const std::string& url) { library().markExpired(url); });
}

MediaLibrary& TolvekClient::library() {
  if (!library_) {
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
  if (signingOut_ || !api_) return SessionTicket();
  return SessionTicket(sessionLife_.watch(), api_);
}

SessionTicket TolvekClient::requireSession() const {
  SessionTicket ticket = currentSession();
  if (!ticket.current()) throw signedOutError();
  return ticket;
}

std::shared_ptr<Room> TolvekClient::room(std::string_view roomId) const {
  const auto* found = rooms_.find(roomId);
  return found ? *found : nullptr;
}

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

void TolvekClient::putAccountDataLater(std::string_view tag, std::string type, JsonObject content) {
  const SessionTicket ticket = currentSession();
  if (!ticket.current() || !session_) return;
  auto put = [](std::shared_ptr<Api> api, std::string tag, std::string userId, std::string type,
                JsonObject body) -> Task<void> {
    try {
      co_await api->setAccountData(userId, type, std::move(body));
    } catch (const std::exception& e) {
      logD(tag, type + ": " + e.what());
    }
  };
  spawn(std::string(tag),
        put(ticket.sharedApi(), std::string(tag), session_->userId, std::move(type), std::move(content)));
}

// ---- settings ----

void TolvekClient::loadLocale() {
  locale_.set(parseAppLocale(store.getString("locale").value_or("")));
  L10n::choice = locale_.value();
  if (auto text = store.getString("ui_scale")) {
    char* end = nullptr;
    std::string s = trimmed(*text);
    double v = s.empty() ? NAN : std::strtod(s.c_str(), &end);
    if (!s.empty() && end && *end == '\0' && std::isfinite(v)) uiScale_.set(clampScale(v));
  }
}


Task<void> TolvekClient::setLocale(AppLocale value) {
  if (value == locale_.value()) co_return;
  L10n::choice = value;
  locale_.set(value);
  co_await storeSetting("locale", std::string(appLocaleName(value)));
}

Task<void> TolvekClient::setUiScale(double scale) {
  double clamped = clampScale(scale);
  if (clamped == uiScale_.value()) co_return;
  uiScale_.set(clamped);
  co_await storeSetting("ui_scale", formatDouble(clamped));
}

Task<void> TolvekClient::setOnboarding(OnboardingState state) {
  onboarding_.set(state);
  putAccountDataLater(kTag, "zentor.onboarding", state.toContent());
  co_await storeSetting("onboarding", state.toJson());
}

Task<void> TolvekClient::refreshMediaPolicy() {
  try {
    auto policy = co_await api().mediaPolicy();
    if (policy) MediaPolicy::current = *policy;
  } catch (const std::exception& e) {
    g_print("media/config: %s\n", e.what());
  }
}

}  // namespace tolvek
