// The session of an embedded web player of a link preview, kept by key while any view holds it.
// This program has no web view: a started session builds the player's host page and nothing
// loads it, and nothing calls onLeave.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/notifier.h"

namespace tolvek {

class EmbedSession : public ChangeNotifier {
 public:
  // The session of "embed|" + playerKey, made on first use; release gives the hold back.
  static std::shared_ptr<EmbedSession> acquire(const std::string& playerKey);
  static void release(const std::string& playerKey);

  // The first call marks the session started and builds the host page; later calls do nothing.
  void start(const std::string& src);
  // The first call marks the session closed; later calls do nothing.
  void close();

  bool started() const { return started_; }
  bool closed() const { return closed_; }
  const std::string& page() const { return page_; }
  int pagesBuilt() const { return pagesBuilt_; }
  // What to do when the player leaves its page for address.
  std::function<void(const std::string& address)> onLeave;
  const void* leaveOwner = nullptr;  // the view whose onLeave is set

 private:
  bool started_ = false;
  bool closed_ = false;
  std::string page_;
  int pagesBuilt_ = 0;
};

// The host page of an embedded player: only an iframe of src, with src escaped for an attribute.
std::string iframePlayerHtml(std::string_view src);

}  // namespace tolvek
