/*
 * Decides from a parsed URI what a click does, then carries the decision out through the caller's
 * hooks. planMessageLink has no side effects; openMessageLink follows its plan in a fixed order:
 * refusal, question, in-app handling, launch. The question therefore comes before anything leaves
 * the app.
 */
#include "core/client/message_links.h"

#include <glib.h>

#include "base/text.h"
#include "core/client/deep_links.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"

namespace tolvek {

bool isTolvekLink(std::string_view uri) {
  auto u = LinkUri::parse(uri);
  if (!u) return false;
  if (u->scheme == "tolvek") return true;
  return (u->scheme == "https" || u->scheme == "http") && isTolvekHost(u->host);
}

MessageLinkPlan planMessageLink(std::string_view uri) {
  auto u = LinkUri::parse(uri);
  // Text that does not parse gets the default plan: refuse, with an empty scheme, so the toast
  // shows the whole text instead of a scheme.
  if (!u) return {};
  MessageLinkPlan plan;
  plan.scheme = u->scheme;
  plan.host = u->host;
  const bool web = u->scheme == "https" || u->scheme == "http";
  if (isTolvekLink(uri)) {
    // Login tokens are left to the browser: a link in a message must not switch accounts.
    const bool handled = u->scheme == "tolvek" || inviteCodeFrom(uri) || communityHandleFrom(uri);
    plan.route = handled ? MessageLinkRoute::deepLink : MessageLinkRoute::open;
    return plan;
  }
  // An "ftp" link returns here with the default route, refuse, while "mailto" goes on to be opened
  // after a question.
  if (!web && u->scheme != "mailto") return plan;
  plan.route = MessageLinkRoute::open;
  plan.confirmFirst = true;
  return plan;
}

Task<void> openMessageLink(const AppLocalizations& l10n, std::string uri, MessageLinkHooks hooks) {
  const MessageLinkPlan plan = planMessageLink(uri);
  if (plan.route == MessageLinkRoute::refuse) {
    if (hooks.toast) {
      std::string kind = plan.scheme.empty() ? uri : plan.scheme + ":";
      hooks.toast(l10n.tr("Este tipo de link não é aberto: ", "This kind of link isn't opened: ") + kind);
    }
    co_return;
  }
  if (plan.confirmFirst) {
    std::string question =
        fillPlaceholders(l10n.tr("Você está saindo do Tolvek para {host}. Abrir?", "You are leaving Tolvek for {host}. Open it?"),
                         {{"host", plan.host}});
    // Without a confirm hook the question counts as answered with no, and the link stays closed.
    if (!hooks.confirm) co_return;
    bool yes = co_await hooks.confirm(l10n.tr("Abrir link", "Open link"), std::move(question), uri, l10n.tr("Abrir", "Open"));
    if (!yes) co_return;
  }
  if (plan.route == MessageLinkRoute::deepLink) {
    if (hooks.deepLink) {
      hooks.deepLink(uri);
    } else {
      DeepLinks::_receive(uri);
    }
    co_return;
  }
  if (!hooks.launch || !hooks.launch(uri)) g_print("link: não abriu %s\n", uri.c_str());
}

}  // namespace tolvek
