/*
 * Draws the signed-in user's picture row and runs the two flows that alter it, upload and removal.
 * Each flow asks the user first and then hands a client task to run(), which sets busy_, redraws
 * the row on both sides of the request and reports the outcome. Client changes and arriving media
 * lead to rebuild() too, which discards the row and makes it again from the client's state and
 * busy_. The member coroutines take a watch on life_ before they wait and test it afterwards,
 * since the widget may be gone by then.
 */
#include "ui/settings/account_avatar.h"

#include <gtkmm/label.h>

#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "l10n/l10n_choice.h"
#include "ui/components/avatar.h"
#include "ui/components/confirm_dialog.h"
#include "ui/components/small_elements.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/media/avatar_crop.h"
#include "ui/media/avatar_edit_row.h"
#include "ui/people/name_line.h"
#include "ui/settings/settings_parts.h"
#include "ui/theme/palette.h"

namespace tolvek {

AccountAvatar::AccountAvatar(TolvekClient& client) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), client_(client) {
  set_name("account-avatar");
  life_.renew();
  // The client goes in as a parameter because parameters are kept with the coroutine, while a
  // capture would die with this temporary lambda.
  spawn("account", [](TolvekClient& c) -> Task<void> {
    // A profile that cannot be read now keeps what the client knew.
    co_await attempt(c.refreshProfile());
  }(client_));
  subs_ += client_.mediaReady().listen([this](const std::string&) { rebuild(); });
  // What the row shows of the client: the picture and the handle.
  subs_ += watch(
      client_, [this] { return std::pair(client_.avatarUrl(), client_.myHandle()); }, [this] { rebuild(); });
  rebuild();
}

AccountAvatar::~AccountAvatar() { life_.end(); }

void AccountAvatar::rebuild() {
  clearBox(*this);
  auto* preview = Gtk::manage(new UserAvatar({.userId = client_.myUserId(), .size = 64}));
  auto* caption = Gtk::manage(new Gtk::Label("@" + client_.myHandle()));
  setTextStyle(*caption, 12, palette::kMuted);
  caption->set_xalign(0);
  caption->set_ellipsize(Pango::ELLIPSIZE_END);
  caption->set_name("account-avatar-handle");
  AvatarEditRow::Options options{.caption = caption, .busy = busy_};
  // A missing address and an empty one both mean there is no picture, so neither gives a remove
  // link.
  if (client_.avatarUrl() && !client_.avatarUrl()->empty()) {
    options.removeLabel = tr("Remover foto", "Remove photo");
    options.onRemove = [this] { spawn("account", remove()); };
  }
  pack_start(*Gtk::manage(new AvatarEditRow(preview, tr("Trocar foto", "Change photo"),
                                            [this] { spawn("account", change()); }, std::move(options))),
             Gtk::PACK_SHRINK);
  show_all_children();
}

Task<void> AccountAvatar::change() {
  if (busy_) co_return;
  auto alive = life_.watch();
  std::optional<AvatarPick> picked = co_await pickAvatar(*this);
  if (!alive || !picked) co_return;
  co_await run(client_.setAvatar(std::move(picked->bytes)));
}

Task<void> AccountAvatar::remove() {
  if (busy_) co_return;
  auto alive = life_.watch();
  const bool yes = co_await confirm(*this, tr("Remover foto", "Remove photo"),
                                    tr("A foto atual sai e entra a foto padrão, com uma cor nova.",
                                       "The current photo is replaced by the default photo, in a new color."),
                                    tr("Remover foto", "Remove photo"));
  if (!alive || !yes) co_return;
  co_await run(client_.removeAvatar());
}

Task<void> AccountAvatar::run(Task<void> action) {
  auto alive = life_.watch();
  busy_ = true;
  rebuild();
  // A failure comes back as a value instead of being thrown past this line, so busy_ is cleared on
  // both outcomes.
  auto failure = co_await attempt(std::move(action));
  if (!alive) co_return;
  showToast(*this, failure ? errorText(failure) : tr("Foto atualizada", "Photo updated"));
  busy_ = false;
  rebuild();
}

}  // namespace tolvek
