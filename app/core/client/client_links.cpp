// The client's side of the app links: signing in from a login-token link.
#include "core/api/api_exception.h"
#include "core/client/deep_links.h"
#include "l10n/l10n_choice.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

LoginLinkTarget TolvekClient::loginLinkTarget() {
  std::weak_ptr<int> alive = life_;
  LoginLinkTarget target;
  target.currentAccount = [this, alive]() -> std::optional<std::string> {
    if (alive.expired() || !session) return std::nullopt;
    return myHandle();
  };
  target.loginWithToken = [this, alive](std::string token) -> Task<void> {
    if (alive.expired()) throw ApiException(0, "M_LOGGED_OUT", tr("Sessão encerrada", "You're signed out"));
    return loginWithToken(std::move(token));
  };
  target.notice = [this, alive](const std::string& text) {
    if (!alive.expired()) notices.emit(text);
  };
  return target;
}

void DeepLinks::bind(TolvekClient& client) { bindLogin(client.loginLinkTarget()); }

}  // namespace tolvek
