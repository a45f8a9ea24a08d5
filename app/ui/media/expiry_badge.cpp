/*
 * Writes the time left into a label once while it is built, then again on each tick of the shared
 * clock.
 */
#include "ui/media/expiry_badge.h"

#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "ui/media/media_styles.h"

namespace tolvek {

ExpiryBadge::ExpiryBadge(std::optional<int64_t> expiresAt, bool expired, bool boxed)
    : expiresAt_(expiresAt), expired_(expired) {
  ensureMediaStyles();
  set_name("expiry-badge");
  get_style_context()->add_class("expiry-badge");
  if (boxed) get_style_context()->add_class("boxed");
  set_ellipsize(Pango::ELLIPSIZE_END);
  set_single_line_mode(true);
  refresh();
  tick_ = ExpiryClock::shared().listen([this] { refresh(); });
}

void ExpiryBadge::refresh() {
  const AppLocalizations& texts = L10n::current();
  // A missing expiry time reads as expired too, which also guards the dereference in the other
  // branch.
  if (expired_ || !expiresAt_)
    set_text(texts.tr("expirado", "expired"));
  else
    set_text(expiryText(texts, *expiresAt_, nowMs()));
}

}  // namespace tolvek
