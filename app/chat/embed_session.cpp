/*
 * Hands out one shared session per player key through PlayerKeeper and builds the HTML page that
 * frames the player. A session goes one way: start fills the page once and tells the listeners,
 * close ends it, and a start after close does nothing.
 */
#include "chat/embed_session.h"

#include "core/media/media_playback.h"

namespace tolvek {

namespace {

// Works in a single pass, so the & of an entity just written is not escaped again: a&b" becomes
// a&amp;b&quot;.
std::string attributeEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<EmbedSession> EmbedSession::acquire(const std::string& playerKey) {
  return PlayerKeeper::acquire<EmbedSession>(
      "embed|" + playerKey, [] { return std::make_shared<EmbedSession>(); }, [](EmbedSession& s) { s.close(); });
}

// The "embed|" prefix must stay the same as in acquire, or the hold is not given back.
void EmbedSession::release(const std::string& playerKey) { PlayerKeeper::release("embed|" + playerKey); }

void EmbedSession::start(const std::string& src) {
  if (started_ || closed_) return;
  started_ = true;
  page_ = iframePlayerHtml(src);
  ++pagesBuilt_;
  notifyListeners();
}

void EmbedSession::close() {
  if (closed_) return;
  closed_ = true;
  // Dropping the callback also frees whatever it captured.
  onLeave = nullptr;
}

std::string iframePlayerHtml(std::string_view src) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
         "<meta name=\"referrer\" content=\"strict-origin-when-cross-origin\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
         "<style>html,body{margin:0;height:100%;background:#000;overflow:hidden}"
         "iframe{border:0;width:100%;height:100%}</style></head><body><iframe src=\"" +
         attributeEscaped(src) +
         "\" allow=\"autoplay; encrypted-media; picture-in-picture; fullscreen\" allowfullscreen "
         "referrerpolicy=\"strict-origin-when-cross-origin\"></iframe></body></html>";
}

}  // namespace tolvek
