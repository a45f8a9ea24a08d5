/*
 * Routes the two halves of a draft: text is written through the Store and awaited, while
 * attachments and reply target change at once in a map.
 */
#include "core/store/drafts.h"

#include "core/store/store.h"

namespace tolvek {

std::string Drafts::textOf(const std::string& key) const { return store_.getString(storeKey(key)).value_or(""); }

Task<void> Drafts::setText(std::string key, std::string text) {
  if (text.empty()) {
    co_await store_.remove(storeKey(key));
  } else {
    co_await store_.setString(storeKey(key), std::move(text));
  }
}

// Passing nullopt drops the entry, even an absent one, so memoryOf then gives nullopt.
void Drafts::setMemory(const std::string& key, std::optional<ComposerDraft> draft) {
  if (draft) {
    memory_[key] = std::move(*draft);
  } else {
    memory_.erase(key);
  }
}

std::optional<ComposerDraft> Drafts::memoryOf(const std::string& key) const {
  auto it = memory_.find(key);
  if (it == memory_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tolvek
