/*
 * Forwards links from the embedder's AppLinks to the DeepLinks platform stream.
 * startPlatformLinks() takes down an earlier feed, starts the receiver and then subscribes; a link
 * found at launch is queued for the main loop. The state sits in one static feed.
 */
#include "platform/platform_links.h"

#include <glib.h>

#include <memory>

#include "base/notifier.h"
#include "core/client/deep_links.h"
#include "tolvek_embedder/client/app_links.h"

namespace tolvek {

namespace {

struct PlatformLinksFeed {
  std::unique_ptr<embed::AppLinks> links;
  Subscription forward;
  guint initialSource = 0;
};

PlatformLinksFeed& platformLinksFeed() {
  static PlatformLinksFeed feed;
  return feed;
}

// The id is cleared because the source ends here; a later start must not remove it again.
gboolean platformLinksEmitInitial(gpointer data) {
  platformLinksFeed().initialSource = 0;
  DeepLinks::platformLinks().emit(*static_cast<std::string*>(data));
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source goes away, whether it ran or not.
void platformLinksFreeText(gpointer data) { delete static_cast<std::string*>(data); }

}  // namespace

void startPlatformLinks(FlBinaryMessenger* messenger, const std::vector<std::string>& arguments) {
  PlatformLinksFeed& feed = platformLinksFeed();
  if (feed.initialSource) g_source_remove(feed.initialSource);
  feed.initialSource = 0;
  feed.forward.reset();
  feed.links = std::make_unique<embed::AppLinks>(messenger, arguments);
  DeepLinks::start();
  feed.forward = feed.links->links().listen(
      [](const std::string& link) { DeepLinks::platformLinks().emit(link); });
  if (const auto& initial = feed.links->initialLink())
    feed.initialSource = g_idle_add_full(G_PRIORITY_DEFAULT, platformLinksEmitInitial,
                                         new std::string(*initial), platformLinksFreeText);
}

}  // namespace tolvek
