// The composer's unsent drafts: texts kept in the Store under "draft:<key>" (they survive a
// restart), and the tray and reply target kept in memory for the run. A key is a room id, or a
// room id, "|" and a thread root's event id for a thread's composer.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.h"
#include "core/model/message.h"

namespace tolvek {

class Attachment;
class Store;

// The composer's in-memory draft: its pending attachments and the message it replies to.
struct ComposerDraft {
  std::vector<std::shared_ptr<const Attachment>> attachments;
  std::optional<ReplyRef> replyTo;
};

class Drafts {
 public:
  explicit Drafts(Store& store) : store_(store) {}

  static std::string storeKey(const std::string& key) { return "draft:" + key; }

  // The stored text, or "" when there is none.
  std::string textOf(const std::string& key) const;
  // Stores a non-empty text; an empty one removes the key. Completes when the write is done.
  Task<void> setText(std::string key, std::string text);

  void setMemory(const std::string& key, std::optional<ComposerDraft> draft);
  std::optional<ComposerDraft> memoryOf(const std::string& key) const;

 private:
  Store& store_;
  std::map<std::string, ComposerDraft> memory_;
};

}  // namespace tolvek
