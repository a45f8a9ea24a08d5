/*
 * Keeps tokens behind one interface in two ways: a plain map, and libsecret's asynchronous calls.
 * Each libsecret operation allocates a SecretCall, copies its Completion, starts the call and
 * awaits that copy. The callback reads the result, settles the Completion and deletes the record,
 * which also stops the timer. A call that takes too long is cancelled and ends through the same
 * callback, as an error.
 */
#include "core/store/secret_store.h"

#include <libsecret/secret.h>

#include "base/clock.h"

namespace tolvek {

// ---- in memory ------------------------------------------------------------------------------

namespace {
void memorySecretCheck(const MemorySecretStore& s) {
  if (!s.available) throw SecretStoreError("nenhum cofre de senhas disponível");
}
}  // namespace

Task<void> MemorySecretStore::save(std::string dataDir, std::string userId, std::string token) {
  memorySecretCheck(*this);
  secrets[{std::move(dataDir), std::move(userId)}] = std::move(token);
  co_return;
}

Task<std::optional<std::string>> MemorySecretStore::load(std::string dataDir, std::string userId) {
  memorySecretCheck(*this);
  auto it = secrets.find({dataDir, userId});
  // A missing entry is an ordinary empty answer; an unavailable store throws instead.
  if (it == secrets.end()) co_return std::nullopt;
  co_return it->second;
}

Task<void> MemorySecretStore::remove(std::string dataDir, std::string userId) {
  memorySecretCheck(*this);
  secrets.erase({std::move(dataDir), std::move(userId)});
  co_return;
}

// ---- libsecret --------------------------------------------------------------------------------

namespace {

// A prompt nobody answers or a hung service must not hold sign-in forever.
constexpr int64_t kSecretCallTimeoutMs = 15000;

// Built on the first call and kept for the whole run. With SECRET_SCHEMA_NONE the schema name
// takes part in matching, so secrets with equal attributes under another schema are not found.
const SecretSchema* secretSchema() {
  static const SecretSchema* schema =
      secret_schema_new("org.tolvek.Session", SECRET_SCHEMA_NONE, "data_dir", SECRET_SCHEMA_ATTRIBUTE_STRING,
                        "user_id", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

// The table owns copies of both strings and frees them with its last reference, which the caller
// must drop. The keys have to match the attribute names in secretSchema.
GHashTable* secretAttributes(const std::string& dataDir, const std::string& userId) {
  GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(t, g_strdup("data_dir"), g_strdup(dataDir.c_str()));
  g_hash_table_insert(t, g_strdup("user_id"), g_strdup(userId.c_str()));
  return t;
}

// One libsecret call in flight: its completion, its cancellable and its watchdog timer.
template <typename T>
struct SecretCall {
  Completion<T> done;
  GCancellable* cancel = g_cancellable_new();
  TimerId watchdog = 0;

  SecretCall() {
    // Captures the cancellable alone, not the record. Cancelling after 15000 ms makes libsecret
    // run the callback with an error, so the waiting coroutine gets a SecretStoreError.
    watchdog = appClock().startTimer(kSecretCallTimeoutMs, [c = cancel] { g_cancellable_cancel(c); });
  }
  ~SecretCall() {
    // The timer goes first, since its function holds a bare pointer to the cancellable released
    // next.
    appClock().cancelTimer(watchdog);
    g_object_unref(cancel);
  }
  // Takes over error and frees it once its message is copied. A null error is allowed and gives
  // "erro desconhecido" after the colon.
  void fail(GError* error, const char* what) {
    std::string m(what);
    m += ": ";
    m += error && error->message ? error->message : "erro desconhecido";
    if (error) g_error_free(error);
    done.setError(std::make_exception_ptr(SecretStoreError(m)));
  }
};

class LibsecretStore final : public SecretStore {
 public:
  Task<void> save(std::string dataDir, std::string userId, std::string token) override {
    auto* call = new SecretCall<void>();
    // Copied before the call starts, because the callback deletes the record while this coroutine
    // still has to await the outcome.
    Completion<void> done = call->done;
    GHashTable* attrs = secretAttributes(dataDir, userId);
    std::string label = "Tolvek (" + userId + ")";
    secret_password_storev(
        secretSchema(), attrs, SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(), call->cancel,
        [](GObject*, GAsyncResult* res, gpointer data) {
          auto* c = static_cast<SecretCall<void>*>(data);
          GError* error = nullptr;
          if (secret_password_store_finish(res, &error)) {
            c->done.setValue();
          } else {
            c->fail(error, "não foi possível guardar a sessão no cofre de senhas");
          }
          delete c;
        },
        call);
    g_hash_table_unref(attrs);
    co_await done;
  }

  Task<std::optional<std::string>> load(std::string dataDir, std::string userId) override {
    auto* call = new SecretCall<std::optional<std::string>>();
    Completion<std::optional<std::string>> done = call->done;
    GHashTable* attrs = secretAttributes(dataDir, userId);
    secret_password_lookupv(
        secretSchema(), attrs, call->cancel,
        [](GObject*, GAsyncResult* res, gpointer data) {
          auto* c = static_cast<SecretCall<std::optional<std::string>>*>(data);
          GError* error = nullptr;
          gchar* secret = secret_password_lookup_finish(res, &error);
          // A null secret can mean failure or no match, so the error is tested first.
          if (error) {
            c->fail(error, "não foi possível ler a sessão do cofre de senhas");
          } else if (secret) {
            c->done.setValue(std::string(secret));
            secret_password_free(secret);
          } else {
            c->done.setValue(std::nullopt);
          }
          delete c;
        },
        call);
    g_hash_table_unref(attrs);
    co_return co_await done;
  }

  Task<void> remove(std::string dataDir, std::string userId) override {
    auto* call = new SecretCall<void>();
    Completion<void> done = call->done;
    GHashTable* attrs = secretAttributes(dataDir, userId);
    secret_password_clearv(
        secretSchema(), attrs, call->cancel,
        [](GObject*, GAsyncResult* res, gpointer data) {
          auto* c = static_cast<SecretCall<void>*>(data);
          GError* error = nullptr;
          secret_password_clear_finish(res, &error);  // false without error: nothing to delete
          // Judging by the error lets a second remove of the same user succeed, as the map's erase
          // does.
          if (error) {
            c->fail(error, "não foi possível apagar a sessão do cofre de senhas");
          } else {
            c->done.setValue();
          }
          delete c;
        },
        call);
    g_hash_table_unref(attrs);
    co_await done;
  }
};

}  // namespace

std::unique_ptr<SecretStore> makeLibsecretStore() { return std::make_unique<LibsecretStore>(); }

}  // namespace tolvek
