#include "ui/chat/body_links.h"

#include <memory>

#include "ui/components/confirm_dialog.h"
#include "ui/components/toast.h"
#include "ui/components/weak_widget.h"
#include "ui/composer/message_link_opener.h"

namespace tolvek {

void openBodyLink(Gtk::Widget& from, const std::string& uri) {
  // The question and the toast may come after the widget is gone: they look for it first.
  auto weak = std::make_shared<WeakWidget>(from.gobj());
  MessageLinkHooks hooks;
  hooks.confirm = [weak](std::string title, std::string message, std::string, std::string label) -> Task<bool> {
    if (!weak->mounted()) co_return false;
    co_return co_await confirm(*Glib::wrap(weak->get()), std::move(title), std::move(message), std::move(label),
                               ConfirmOptions{.danger = false});
  };
  hooks.toast = [weak](const std::string& text) {
    if (weak->mounted()) showToast(*Glib::wrap(weak->get()), text);
  };
  openMessageLinkFrom(from, uri, std::move(hooks));
}

}  // namespace tolvek
