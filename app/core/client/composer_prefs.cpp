/*
 * Keeps one set of composer switches per client and ties its lifetime to that client. The first
 * call of of() reads the stored JSON through the client's Store and registers the instance in a
 * process-wide map. A guard held by a listener on the client removes the entry when that listener
 * is destroyed. Later changes notify first and then write all switches back in the background.
 */
#include "core/client/composer_prefs.h"

#include <map>
#include <memory>
#include <stdexcept>

#include "base/app_log.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

// Instances by client. An entry is dropped when its client's change signal goes away with the
// client: the slot that holds the entry's guard is destroyed then.
struct ComposerPrefsEntry {
  // Held by pointer so that the references of() hands out stay valid when entries are moved or
  // added.
  std::unique_ptr<ComposerPrefs> prefs;
};
std::map<const TolvekClient*, ComposerPrefsEntry>& composerPrefsByClient() {
  static std::map<const TolvekClient*, ComposerPrefsEntry> entries;
  return entries;
}

struct ComposerPrefsGuard {
  explicit ComposerPrefsGuard(const TolvekClient* c) : client(c) {}
  // A copy would erase the entry as soon as it was destroyed, while the client still lives.
  ComposerPrefsGuard(const ComposerPrefsGuard&) = delete;
  ComposerPrefsGuard& operator=(const ComposerPrefsGuard&) = delete;
  ~ComposerPrefsGuard() { composerPrefsByClient().erase(client); }
  const TolvekClient* client;
};

}  // namespace

ComposerPrefs::ComposerPrefs(const Read& read, Write write) : write_(std::move(write)) {
  // Without a reader, or without a stored text, all four switches keep their default, on.
  std::optional<std::string> text = read ? read(kStoreKey) : std::nullopt;
  if (!text) return;
  try {
    auto parsed = tryParseJson(*text);
    if (!parsed) throw std::runtime_error("not JSON");
    if (!parsed->is_object()) throw std::runtime_error("not an object");
    // In order; the first value of the wrong type stops the reading.
    for (auto [key, target] : {std::pair{"spell_check", &spellCheck_}, std::pair{"emoji_suggestions", &emojiSuggestions_},
                               std::pair{"mention_suggestions", &mentionSuggestions_},
                               std::pair{"enter_sends", &enterSends_}}) {
      const Json* v = field(*parsed, key);
      if (!v || v->is_null()) continue;
      // Given {"spell_check": false, "emoji_suggestions": 1, "enter_sends": false}, spell checking
      // is turned off, the number stops the loop, and enter_sends stays on.
      if (!v->is_bool()) throw std::runtime_error(std::string(key) + " is not a boolean");
      *target = v->get_bool();
    }
  } catch (const std::exception& e) {
    AppLog::instance().e("composer", std::string("preferências do compositor ilegíveis: ") + e.what());
  }
}

ComposerPrefs& ComposerPrefs::of(TolvekClient& client) {
  auto& entries = composerPrefsByClient();
  if (auto it = entries.find(&client); it != entries.end()) return *it->second.prefs;
  Store* store = &client.store;
  // Both callbacks hold a plain pointer to the client's Store, so the instance must not be used
  // after the client is gone.
  auto prefs = std::make_unique<ComposerPrefs>([store](const std::string& key) { return store->getString(key); },
                                               [store](std::string key, std::string text) {
                                                 return store->setString(std::move(key), std::move(text));
                                               });
  // Taken before the pointer is moved into the map; the object itself stays where it is.
  ComposerPrefs& out = *prefs;
  entries[&client] = ComposerPrefsEntry{std::move(prefs)};
  // The client's signal owns this slot; destroying the client destroys the slot and the guard.
  auto guard = std::make_shared<ComposerPrefsGuard>(&client);
  // The callback does nothing and exists to hold the guard. Without release() the subscription
  // would end with this statement and take the new entry with it.
  client.listen([guard] {}).release();
  return out;
}

JsonObject ComposerPrefs::toJson() const {
  JsonObject o;
  // These keys must match the ones the constructor reads, or a saved switch would come back as its
  // default.
  o["spell_check"] = spellCheck_;
  o["emoji_suggestions"] = emojiSuggestions_;
  o["mention_suggestions"] = mentionSuggestions_;
  o["enter_sends"] = enterSends_;
  return o;
}

void ComposerPrefs::change(bool& field, bool value) {
  field = value;
  notifyListeners();
  // Without a writer the change lives in memory only. The namespace is spelled out because the
  // member toJson hides the free function of that name.
  if (write_) write_(kStoreKey, tolvek::toJson(Json(toJson()))).detach("composer");
}

}  // namespace tolvek
