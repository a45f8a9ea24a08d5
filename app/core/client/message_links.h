// The one entry of every link clicked in message content, link-preview cards and embedded
// players: the app's own links are handled inside the app, links to the service's other web
// pages open in the browser at once, and any other web or mail link opens only after the user
// confirms leaving. Other schemes are refused. Links clicked in messages never sign in: a link
// with a login token goes to the browser, not to the deep-link handler.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/task.h"

namespace tolvek {

class AppLocalizations;

// The "tolvek" scheme, or http(s) to the service's web domain or one of its subdomains.
bool isTolvekLink(std::string_view uri);

enum class MessageLinkRoute {
  deepLink,  // handed to DeepLinks::_receive
  open,      // the desktop's default handler
  refuse,    // a scheme the app does not hand on
};

struct MessageLinkPlan {
  MessageLinkRoute route = MessageLinkRoute::refuse;
  bool confirmFirst = false;  // a foreign link: ask before opening
  std::string host;           // named in the question ("" for mailto)
  std::string scheme;         // lower-cased
  bool operator==(const MessageLinkPlan&) const = default;
};

// What a click on uri does.
MessageLinkPlan planMessageLink(std::string_view uri);

// What openMessageLink needs of the screen and the desktop.
struct MessageLinkHooks {
  // The confirm dialog: title, message, the full link shown under it, the confirm button's label.
  // True only when the user confirmed.
  std::function<Task<bool>(std::string title, std::string message, std::string detail, std::string confirm)> confirm;
  std::function<void(const std::string& text)> toast;
  // Opens the URI with the desktop's default handler; false when that failed.
  std::function<bool(const std::string& uri)> launch;
  // Defaults to DeepLinks::_receive.
  std::function<void(const std::string& uri)> deepLink;
};

// Handles a click on uri as planMessageLink says; a failed launch is only printed
// ("link: não abriu <uri>").
Task<void> openMessageLink(const AppLocalizations& l10n, std::string uri, MessageLinkHooks hooks);

}  // namespace tolvek
