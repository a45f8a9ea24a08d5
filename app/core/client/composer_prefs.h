// The composer's switches: spell checking, emoji and mention suggestions, and whether Enter
// sends. One instance per client, kept in the Store under "composer".
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/notifier.h"
#include "base/task.h"

namespace tolvek {

class TolvekClient;

class ComposerPrefs : public ChangeNotifier {
 public:
  using Read = std::function<std::optional<std::string>(const std::string& key)>;
  using Write = std::function<Task<void>(std::string key, std::string text)>;

  // Reads "composer" through read; an unreadable value is logged and the switches not yet read
  // stay on.
  ComposerPrefs(const Read& read, Write write);

  // The one instance of the client, made on first use on the client's Store; it goes away with
  // the client.
  static ComposerPrefs& of(TolvekClient& client);

  bool spellCheck() const { return spellCheck_; }
  bool emojiSuggestions() const { return emojiSuggestions_; }
  bool mentionSuggestions() const { return mentionSuggestions_; }
  bool enterSends() const { return enterSends_; }

  // Each notifies and writes, also when the value does not change.
  void setSpellCheck(bool value) { change(spellCheck_, value); }
  void setEmojiSuggestions(bool value) { change(emojiSuggestions_, value); }
  void setMentionSuggestions(bool value) { change(mentionSuggestions_, value); }
  void setEnterSends(bool value) { change(enterSends_, value); }

  // {"spell_check", "emoji_suggestions", "mention_suggestions", "enter_sends"}
  JsonObject toJson() const;

  static constexpr const char* kStoreKey = "composer";

 private:
  void change(bool& field, bool value);

  Write write_;
  bool spellCheck_ = true;
  bool emojiSuggestions_ = true;
  bool mentionSuggestions_ = true;
  bool enterSends_ = true;
};

}  // namespace tolvek
