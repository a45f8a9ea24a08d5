// AppLinks: the product links (tolvek://...) the application is asked to open: the one given
// on the first command line, and those of later launches that the runner forwards over the
// "zentor/app_links" channel.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "tolvek_embedder/client/channel.h"

namespace tolvek::embed {

class AppLinks {
 public:
  AppLinks(FlBinaryMessenger* messenger, const std::vector<std::string>& arguments);

  // The first product link among the start-up arguments.
  const std::optional<std::string>& initialLink() const { return initial_; }
  // Links of later launches, in arrival order.
  Broadcast<std::string>& links() { return links_; }

  static bool isProductLink(const std::string& text);

 private:
  MethodChannel channel_;
  std::optional<std::string> initial_;
  Broadcast<std::string> links_;
};

}  // namespace tolvek::embed
