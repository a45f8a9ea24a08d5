/*
 * Shows a bell icon only while the notification service reports the id as muted; construction, a
 * new id and each preference notification go through the same refresh.
 */
#include "ui/components/muted_mark.h"

#include <utility>

#include "l10n/l10n_choice.h"
#include "notify/notifications.h"
#include "ui/components/icon.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

MutedMark::MutedMark(std::string id, double size) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), id_(std::move(id)) {
  set_name("muted-mark");
  icon_ = Gtk::manage(new Icon(icon::kBellOff, size, palette::kMuted));
  icon_->set_margin_start(px(4));
  icon_->set_margin_end(px(4));
  pack_start(*icon_, Gtk::PACK_SHRINK);
  // A parent's show_all() would otherwise reveal the mark for an id that is not muted. The flag
  // makes show_all() skip the children too, so the icon is shown by itself.
  set_no_show_all(true);
  icon_->show();
  if (Notifications* service = Notifications::instance())
    prefsSub_ = service->prefs().listen([this] { refresh(); });
  refresh();
}

void MutedMark::setId(std::string id) {
  if (id == id_) return;
  id_ = std::move(id);
  refresh();
}

void MutedMark::refresh() {
  Notifications* service = Notifications::instance();
  muted_ = service && service->prefs().isMuted(id_);
  set_tooltip_text(muted_ ? tr("Silenciado", "Muted") : "");
  set_visible(muted_);
}

}  // namespace tolvek
