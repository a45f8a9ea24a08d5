/*
 * Collects product links from two places: the first one among the start arguments is kept in
 * initial_, and later "link" calls on the channel are emitted through links_.
 */
#include "tolvek_embedder/client/app_links.h"

#include <glib.h>

namespace tolvek::embed {

AppLinks::AppLinks(FlBinaryMessenger* messenger, const std::vector<std::string>& arguments)
    : channel_(messenger, "zentor/app_links") {
  for (const std::string& a : arguments) {
    if (isProductLink(a)) {
      initial_ = a;
      break;
    }
  }
  channel_.onCall([this](const std::string& method, const Value& args) {
    MethodChannel::Reply reply;
    if (method != "link") {
      reply.notImplemented = true;
      return reply;
    }
    if (auto link = args.asString(); link && isProductLink(*link)) links_.emit(*link);
    return reply;
  });
}

bool AppLinks::isProductLink(const std::string& text) {
  // Needs at least one character after the nine of the scheme, which matches in either case.
  return text.size() > 9 && g_ascii_strncasecmp(text.c_str(), "tolvek://", 9) == 0;
}

}  // namespace tolvek::embed
