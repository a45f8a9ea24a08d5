// Inline playback of a link preview's video or audio. One preview in the whole program plays at a
// time: PreviewPlayers holds the key of that one, and every other preview that was loading or
// playing goes back to its thumbnail when the key moves. A preview shown in two places (the chat
// and a thread panel) shares one key; a view rebuilt within one turn of the main loop keeps the
// playback, and the last view of a key that goes away for good empties the slot.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "chat/link_previews.h"
#include "core/media/video_layout.h"

namespace tolvek {

class PreviewPlayers {
 public:
  static PreviewPlayers& instance();

  // The key of the preview that loads or plays inline, or none.
  ValueNotifier<std::optional<std::string>> active;

  void addLive(const std::string& key);
  // One view of key fewer; when none is left once the current work is done and the slot still
  // holds key, the slot is emptied.
  void removeLive(const std::string& key);
  int live(const std::string& key) const;

 private:
  std::map<std::string, int> live_;
  std::shared_ptr<const char> life_ = std::make_shared<const char>(0);
};

enum class PreviewStage { idle, loading, playing, failed };

// The media area of one preview card: its stage, the download progress and the file the inline
// player plays. The widget listens to it and rebuilds.
class PreviewMediaState : public ChangeNotifier {
 public:
  using Reporter = std::function<void(const JsonObject& props)>;

  // key: the card's key (room id, "|", transaction or event id, "|", address).
  PreviewMediaState(LinkPreviewPtr preview, std::string key, LinkPreviews& previews, std::function<void()> onOpen,
                    PreviewPlayers& players = PreviewPlayers::instance());
  ~PreviewMediaState() override;
  PreviewMediaState(const PreviewMediaState&) = delete;
  PreviewMediaState& operator=(const PreviewMediaState&) = delete;

  const LinkPreview& preview() const { return *preview_; }
  const std::string& key() const { return key_; }
  // Video and audio embeds play here; iframe and image embeds (and none) open the link instead.
  bool isInline() const;
  PreviewStage stage() const { return stage_; }
  std::optional<double> progress() const { return progress_; }
  const std::optional<std::filesystem::path>& file() const { return file_; }
  const std::optional<std::string>& missingElement() const { return missingElement_; }
  bool active() const { return players_.active.value() == key_; }

  // Starts inline playback (taking the slot), or opens the link for an embed that is not inline.
  void play(bool resume = false);
  // The inline player's first outcome: no code when it plays; "player" or "missing_plugin".
  void onVideoResult(std::optional<std::string> code, std::optional<std::string> element);
  // Empties the slot when this preview holds it ("Close video").
  void close();

  // Where the usage events go (tests); by default the program's telemetry.
  static Reporter& reporter();
  // The properties of the "preview_play" event.
  static JsonObject reportProps(const LinkPreview& preview, const std::string& result,
                                const std::optional<std::string>& code);

 private:
  Task<void> load(bool resume);
  void onActive();
  void report(const std::string& result, std::optional<std::string> code = std::nullopt);

  LinkPreviewPtr preview_;
  std::string key_;
  LinkPreviews& previews_;
  std::function<void()> onOpen_;
  PreviewPlayers& players_;
  PreviewStage stage_ = PreviewStage::idle;
  std::optional<double> progress_;
  std::optional<std::filesystem::path> file_;
  bool reportPending_ = false;
  std::optional<std::string> missingElement_;
  Subscription activeSub_;
  LifeGuard life_;
};

// The player box of a playable preview: the width available in the card (373 when unbounded) at
// the embed's, else the preview's, aspect ratio (16:9 when either side is missing or below 1),
// at most 300 high.
BoxSize previewPlayerBox(const LinkPreview& preview, std::optional<double> available);
inline constexpr double kPreviewContentWidth = 373;
// The description's line limit: 6 when the author leads the card (no title), else 3.
int previewDescriptionLines(const LinkPreview& preview);

}  // namespace tolvek
