/*
 * Gives link preview cards inline playback through one shared slot. Each PreviewMediaState
 * registers its key with PreviewPlayers, listens to the slot and takes it in play(), which spawns
 * load(); load() moves the stage from loading to playing or failed, and onVideoResult() brings in
 * the player's own verdict. When the slot moves to another key or empties, onActive() sends a
 * loading or playing card back to idle. An inline play that is not a resume owes at most one usage
 * report, held in reportPending_ until the download fails or the player answers.
 */
#include "chat/preview_media.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "base/app_log.h"
#include "core/diagnostics/telemetry.h"

namespace tolvek {

PreviewPlayers& PreviewPlayers::instance() {
  static PreviewPlayers players;
  return players;
}

void PreviewPlayers::addLive(const std::string& key) { ++live_[key]; }

void PreviewPlayers::removeLive(const std::string& key) {
  auto it = live_.find(key);
  if (it != live_.end() && it->second > 1) {
    --it->second;
    return;
  }
  if (it != live_.end()) live_.erase(it);
  // A view rebuilt in the same turn registers again before this runs.
  postToMainContext([this, key, alive = std::weak_ptr<const char>(life_)] {
    // The task may outlive the object behind its captured this; life_ expires with that object, so
    // the test must precede the use of any member.
    if (alive.expired()) return;
    if (!live_.count(key) && active.value() == key) active.set(std::nullopt);
  });
}

int PreviewPlayers::live(const std::string& key) const {
  auto it = live_.find(key);
  return it == live_.end() ? 0 : it->second;
}

namespace {

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char may hold, hence the unsigned
  // char parameter.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string hostOf(const std::string& url) {
  g_autoptr(GUri) uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  // host points into uri, so the returned string copies it before g_autoptr frees uri. A URL that
  // does not parse or has no host gives an empty string.
  return host ? host : "";
}

const char* kindName(LinkEmbedKind kind) {
  switch (kind) {
    case LinkEmbedKind::iframe: return "iframe";
    case LinkEmbedKind::video: return "video";
    case LinkEmbedKind::audio: return "audio";
    case LinkEmbedKind::image: return "image";
  }
  return "";
}

}  // namespace

PreviewMediaState::Reporter& PreviewMediaState::reporter() {
  // Returned by reference so a caller can replace the sink; report() sends nothing when it is set
  // to an empty function.
  static Reporter r = [](const JsonObject& props) { Telemetry::instance().record("preview_play", props); };
  return r;
}

JsonObject PreviewMediaState::reportProps(const LinkPreview& p, const std::string& result,
                                          const std::optional<std::string>& code) {
  // The first name present wins: embed provider, preview provider, site, then the URL's host. Only
  // the host is taken from the URL, not its path or query.
  std::string source;
  if (p.embed && p.embed->providerName) source = *p.embed->providerName;
  else if (p.provider) source = *p.provider;
  else if (p.site) source = *p.site;
  else source = hostOf(p.url);
  JsonObject props;
  props["source"] = lower(source);
  props["kind"] = p.embed ? Json(kindName(p.embed->kind)) : Json(nullptr);
  props["result"] = result;
  if (code) props["code"] = *code;
  return props;
}

PreviewMediaState::PreviewMediaState(LinkPreviewPtr preview, std::string key, LinkPreviews& previews,
                                     std::function<void()> onOpen, PreviewPlayers& players)
    : preview_(std::move(preview)), key_(std::move(key)), previews_(previews), onOpen_(std::move(onOpen)),
      players_(players) {
  players_.addLive(key_);
  activeSub_ = players_.active.listen([this] { onActive(); });
  // The slot already holds this key when the card is shown twice or its view was rebuilt, so this
  // view joins in as a resume, which neither reports nor opens the link.
  if (players_.active.value() == key_) play(true);
}

PreviewMediaState::~PreviewMediaState() {
  // Ended first, so that a load() still waiting finds its watch dead on waking and leaves the
  // members alone.
  life_.end();
  activeSub_.reset();
  players_.removeLive(key_);
}

bool PreviewMediaState::isInline() const {
  return preview_->embed &&
         (preview_->embed->kind == LinkEmbedKind::video || preview_->embed->kind == LinkEmbedKind::audio);
}

void PreviewMediaState::play(bool resume) {
  if (!isInline()) {
    if (!resume) {
      report("browser");
      if (onOpen_) onOpen_();
    }
    return;
  }
  reportPending_ = !resume;
  stage_ = PreviewStage::loading;
  progress_.reset();
  // Taking the slot sends every other preview back to idle; this one is loading already.
  players_.active.set(key_);
  notifyListeners();
  spawn("preview", load(resume));
}

Task<void> PreviewMediaState::load(bool) {
  auto alive = life_.watch();
  std::exception_ptr failure;
  std::filesystem::path file;
  try {
    // Named first: a capturing lambda made inside the co_await expression is destroyed twice.
    std::function<void(double)> onProgress = [this, alive](double fraction) {
      if (!alive || stage_ != PreviewStage::loading) return;
      progress_ = fraction;
      notifyListeners();
    };
    file = co_await previews_.video(preview_->embed->src, std::move(onProgress));
  } catch (...) {
    // Kept and handled below the try block, after the log line, which needs only locals and so may
    // come before the alive test.
    failure = std::current_exception();
  }
  if (failure) {
    std::string what = "?";
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    logD("preview", "prévia: vídeo não baixou: " + what);
    if (!alive) co_return;
    if (reportPending_) {
      reportPending_ = false;
      report("failed", "download");
    }
    // Set before the slot is emptied: that change runs onActive(), which would turn a stage still
    // at loading into idle and hide the failure.
    stage_ = PreviewStage::failed;
    notifyListeners();
    if (players_.active.value() == key_) players_.active.set(std::nullopt);
    co_return;
  }
  // A finished download counts only while this card still waits for it. If B takes the slot while
  // A loads, A goes idle and its late file is dropped; if play() ran twice, the second load to
  // finish finds the stage already playing.
  if (!alive || players_.active.value() != key_ || stage_ != PreviewStage::loading) co_return;
  file_ = file;
  stage_ = PreviewStage::playing;
  notifyListeners();
}

void PreviewMediaState::onActive() {
  if (players_.active.value() == key_) return;
  if (stage_ == PreviewStage::loading || stage_ == PreviewStage::playing) {
    stage_ = PreviewStage::idle;
    notifyListeners();
  }
}

void PreviewMediaState::onVideoResult(std::optional<std::string> code, std::optional<std::string> element) {
  if (reportPending_) {
    // Cleared on the first answer, so a later player error still changes the stage but sends no
    // second report.
    reportPending_ = false;
    if (code) report("failed", code);
    else report("playing");
  }
  if (!code) return;
  stage_ = PreviewStage::failed;
  missingElement_ = *code == "missing_plugin" ? std::optional(element.value_or("")) : std::nullopt;
  notifyListeners();
  if (players_.active.value() == key_) players_.active.set(std::nullopt);
}

void PreviewMediaState::close() {
  // The stage is not touched here: emptying the slot reaches onActive() in each listening view of
  // this key.
  if (players_.active.value() == key_) players_.active.set(std::nullopt);
}

void PreviewMediaState::report(const std::string& result, std::optional<std::string> code) {
  if (auto& r = reporter()) r(reportProps(*preview_, result, code));
}

BoxSize previewPlayerBox(const LinkPreview& p, std::optional<double> available) {
  const double width = available.value_or(kPreviewContentWidth);
  std::optional<int64_t> w = p.embed && p.embed->width ? p.embed->width : p.width;
  std::optional<int64_t> h = p.embed && p.embed->height ? p.embed->height : p.height;
  const double ratio = w && h && *w >= 1 && *h >= 1 ? double(*w) / double(*h) : 16.0 / 9.0;
  const double height = width / ratio;
  // The width shrinks with the height to hold the ratio. At 373 wide, 1920x1080 gives about
  // 373x210, while 1080x1920 would be about 663 high and becomes 168.75x300.
  if (height > 300) return {ratio * 300, 300};
  return {width, height};
}

int previewDescriptionLines(const LinkPreview& p) { return !p.title && p.author ? 6 : 3; }

}  // namespace tolvek
