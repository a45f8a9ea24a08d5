// The client's side of the app links: signing in from a login-token link.
#include "core/api/error_text.h"
#include "core/client/deep_links.h"
#include "l10n/l10n_choice.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

// Gives the deep link handler three callbacks for signing in from a link. Each one checks a life
// watch first, so a link handled after the client is gone sees no account, gets the signed-out
// error at the call itself, or shows no notice.
LoginLinkTarget TolvekClient::loginLinkTarget() {
  auto alive = life_.watch();
  LoginLinkTarget target;
  target.currentAccount = [this, alive]() -> std::optional<std::string> {
    if (!alive || !session) return std::nullopt;
    return myHandle();
  };
  target.loginWithToken = [this, alive](std::string token) -> Task<void> {
    if (!alive) throw signedOutError();
    return loginWithToken(std::move(token));
  };
  target.notice = [this, alive](const std::string& text) {
    if (alive) notices.emit(text);
  };
  return target;
}

void DeepLinks::bind(TolvekClient& client) { bindLogin(client.loginLinkTarget()); }

}  // namespace tolvek
