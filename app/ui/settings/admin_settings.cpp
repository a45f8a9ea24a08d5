/*
 * Draws the administration page and runs its requests. Typed text goes to search_, whose
 * notification queues rebuildHits, which redraws the account rows from the hits and from storing_.
 * A tap on a row's toggle leads through setBadge or setBot to save, which keeps storing_ set while
 * the request runs, puts the answer back among the hits and redraws. Bot creation runs apart from
 * this in two dialogs: CreateBotState sends the request and closes the first with the credentials,
 * which the second then shows. Both save and run check a LifeGuard watch after their wait, before
 * touching page or dialog.
 */
#include "ui/settings/admin_settings.h"

#include <glibmm/markup.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "core/api/api.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "settings/admin_rules.h"
#include "ui/components/avatar.h"
#include "ui/components/button.h"
#include "ui/components/dialog.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon_button.h"
#include "ui/components/small_elements.h"
#include "ui/components/text_field.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/components/weak_widget.h"
#include "ui/people/badge.h"
#include "ui/people/name_line.h"
#include "ui/settings/admin_invites.h"
#include "ui/settings/settings_parts.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

// Wire keys of the badges that get a toggle, in the order drawn. rebuildHits dereferences the
// result of badgeFromWire without a check, so a key added here must be one that function knows.
const char* const kManualBadges[] = {"verified", "global_moderator", "developer", "beta"};

// A tile whose child is drawn at full strength when on and at 30 % otherwise.
Gtk::Widget* markToggle(Gtk::Widget* child, bool on, const std::string& tooltip, std::function<void()> onTap) {
  child->set_opacity(on ? 1.0 : 0.3);
  auto* tile = Gtk::manage(new HoverTile(child, {.onTap = std::move(onTap), .selected = on}));
  tile->set_size_request(px(26), px(26));
  tile->set_tooltip_text(tooltip);
  tile->set_valign(Gtk::ALIGN_CENTER);
  return tile;
}

// The token dialog: shown once, the token copied from it, forgotten when it closes.
Task<void> showBotTokenDialog(Gtk::Widget& from, BotCredentials credentials) {
  std::function<Gtk::Widget*(DialogCloser<bool>)> build = [credentials](DialogCloser<bool> close) -> Gtk::Widget* {
    auto* body = settingsColumn(10);
    body->pack_start(*settingsText(tr("Guarde agora: o token não aparece de novo. Criar o bot outra vez gera um token novo e "
                                      "invalida este.",
                                      "Save it now: the token will not be shown again. Creating the bot again issues a new "
                                      "token and revokes this one.")),
                     Gtk::PACK_SHRINK);
    auto* row = settingsRow(8);
    auto* field = Gtk::manage(new Surface(Gtk::ORIENTATION_HORIZONTAL, palette::kBase, 6));
    auto* token = Gtk::manage(new Gtk::Label);
    // Escaped because set_markup parses its input: a "<" or "&" in the token would otherwise be
    // read as markup. The copy button takes get_text(), which gives the plain token without the
    // span.
    token->set_markup("<span font_family=\"Lilex\">" + Glib::Markup::escape_text(credentials.accessToken) + "</span>");
    token->set_selectable(true);
    token->set_xalign(0);
    token->set_line_wrap(true);
    // A token may have no spaces to break at, so the wrap is allowed between any two characters.
    token->set_line_wrap_mode(Pango::WRAP_CHAR);
    token->set_name("bot-token");
    token->set_margin_start(px(10));
    token->set_margin_end(px(10));
    token->set_margin_top(px(8));
    token->set_margin_bottom(px(8));
    field->pack_start(*token, Gtk::PACK_EXPAND_WIDGET);
    row->pack_start(*field, Gtk::PACK_EXPAND_WIDGET);
    auto* copy = Gtk::manage(new IconBtn(
        icon::kCopy,
        [token] { spawn("bot", copyWithToast(*token, token->get_text(), tr("Token copiado", "Token copied"))); },
        {.tooltip = tr("Copiar", "Copy"), .size = 34}));
    copy->set_name("bot-token-copy");
    copy->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*copy, Gtk::PACK_SHRINK);
    body->pack_start(*row, Gtk::PACK_SHRINK);
    auto* ok = Gtk::manage(new AppButton(tr("Fechar", "Close"), [close] { close(true); }));
    ok->set_name("bot-token-close");
    return Gtk::manage(new AppDialog(tr("Token de ", "Token of ") + credentials.username, body, {ok},
                                     {.width = DialogWidth::medium}));
  };
  ModalOptions options{.name = "bot-token-dialog"};
  co_await showDialog<bool>(from, std::move(build), std::move(options));
}

// The creation dialog's own state, kept by the dialog's widgets.
struct CreateBotState {
  TolvekClient* client = nullptr;
  // Raw pointers to managed widgets, null until the dialog's build function has run. refresh() and
  // run() use them unchecked, so neither may be called earlier.
  AppTextField* username = nullptr;
  AppTextField* name = nullptr;
  AppButton* cancel = nullptr;
  AppButton* create = nullptr;
  // True from the start of a request until it fails. It stays true after a success, since the
  // dialog then closes.
  bool creating = false;
  // Ended by showCreateBotDialog once the dialog has returned, which tells a run() still waiting
  // that the widgets must not be touched.
  LifeGuard life;
  // Closes the dialog with the new credentials; set by the build function, as the closer does not
  // exist before.
  std::function<void(BotCredentials)> done;
  void refresh();
  Task<void> run();
};

// Brings fields and buttons in line with creating and the typed name. During a request both fields
// are disabled and both buttons have an empty action; otherwise Cancel closes the dialog, and
// Create gets its action back if the user name is valid.
void CreateBotState::refresh() {
  username->setEnabled(!creating);
  name->setEnabled(!creating);
  if (creating)
    cancel->setAction({});
  else
    cancel->setAction([this] { if (auto* r = ModalRoute::of(*cancel)) r->close(false); });
  if (!creating && validBotUsername(username->text()))
    create->setAction([this] { spawn("bot", run()); });
  else
    create->setAction({});
}

// Sends the request once and either closes the dialog through done or unlocks it for another try.
Task<void> CreateBotState::run() {
  // Enter in either field comes straight here without passing the Create button, so the button's
  // conditions have to be tested again.
  if (creating || !validBotUsername(username->text())) co_return;
  auto alive = life.watch();
  // Set before the wait, so that a second Enter during the request stops at the check above.
  creating = true;
  refresh();
  Task<BotCredentials> request = client->api().adminCreateBot(botUsernameToSend(username->text()), name->text());
  auto answer = co_await attempt(std::move(request));
  // The dialog ended during the wait. The state may be gone along with its widgets, so no member
  // can be read from here on.
  if (!alive) co_return;
  if (answer.failure) {
    // Cleared before refresh(), which reads it to give the fields and buttons back. The typed text
    // stays for a retry.
    creating = false;
    refresh();
    showToast(*create, errorText(answer.failure));
    co_return;
  }
  done(std::move(*answer.value));
}

}  // namespace

// Runs the two dialogs one after the other. The state is shared by the callbacks of the fields, so
// it lasts as long as the widgets that call it.
Task<void> showCreateBotDialog(Gtk::Widget& from, TolvekClient& client) {
  // The page that opened the dialog can be destroyed while it is open, so the reference alone
  // would not do for the second dialog.
  WeakWidget opener(from.gobj());
  auto state = std::make_shared<CreateBotState>();
  state->client = &client;
  state->life.renew();
  std::function<Gtk::Widget*(DialogCloser<BotCredentials>)> build = [state](DialogCloser<BotCredentials> close) -> Gtk::Widget* {
    state->done = [close](BotCredentials c) { close(std::move(c)); };
    auto* body = settingsColumn(10);
    state->username = Gtk::manage(new AppTextField({.hint = tr("Nome de usuário", "Username"),
                                                    .prefix = "@",
                                                    .autofocus = true,
                                                    .onChanged = [state](const std::string&) { state->refresh(); },
                                                    .onSubmitted = [state](const std::string&) { spawn("bot", state->run()); }}));
    state->username->set_name("bot-username");
    state->name = Gtk::manage(new AppTextField({.hint = tr("Nome", "Name"),
                                                .onSubmitted = [state](const std::string&) { spawn("bot", state->run()); }}));
    state->name->set_name("bot-name");
    body->pack_start(*state->username, Gtk::PACK_SHRINK);
    body->pack_start(*state->name, Gtk::PACK_SHRINK);
    // Both buttons start with an empty action; refresh() below supplies the real ones.
    state->cancel = Gtk::manage(new AppButton(tr("Cancelar", "Cancel"), {}, ButtonKind::text));
    state->create = Gtk::manage(new AppButton(tr("Criar", "Create"), {}));
    state->create->set_name("bot-create");
    // Has to follow the creation of both fields and both buttons, because refresh() dereferences
    // all four.
    state->refresh();
    return Gtk::manage(new AppDialog(tr("Criar bot", "Create bot"), body, {state->cancel, state->create},
                                     {.width = DialogWidth::narrow}));
  };
  ModalOptions options{.name = "create-bot-dialog"};
  std::optional<BotCredentials> created = co_await showDialog<BotCredentials>(from, std::move(build), std::move(options));
  // From here a run() that is still waiting finds its watch dead and returns without using the
  // widgets.
  state->life.end();
  // Without credentials there is nothing to show, and without a mounted opener there is no widget
  // to open the token dialog from.
  if (!created || !opener.mounted()) co_return;
  co_await showBotTokenDialog(*Glib::wrap(opener.get()), std::move(*created));
}

// Builds the fixed parts once. The search field stands outside hits_, so a redraw of the results
// does not destroy the field being typed in.
AdminSettings::AdminSettings(TolvekClient& client) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(6)), client_(client) {
  life_.renew();
  search_ = std::make_unique<AdminUserSearch>(
      [this](std::string text) { return client_.api().adminSearchUsers(std::move(text)); },
      [this](std::exception_ptr e) { showToast(*this, errorText(e)); });
  // Queued rather than drawn in place; hits_ is created further down, before the first direct call
  // of rebuildHits.
  sub_ = search_->listen([this] { later_.queue(); });
  field_ = Gtk::manage(new SearchField({.hint = tr("Buscar pessoa por nome de usuário", "Search a person by username"),
                                        .onChanged = [this](const std::string& text) { search_->textChanged(text); }}));
  field_->set_name("admin-search");
  pack_start(*field_, Gtk::PACK_SHRINK);
  hits_ = settingsColumn(0);
  hits_->set_name("admin-hits");
  pack_start(*hits_, Gtk::PACK_SHRINK);
  auto* create = Gtk::manage(new AppButton(tr("Criar bot", "Create bot"),
                                           [this] { spawn("bot", showCreateBotDialog(*this, client_)); },
                                           ButtonKind::secondary, {.icon = icon::kPlus}));
  create->set_name("admin-create-bot");
  create->set_halign(Gtk::ALIGN_START);
  create->set_margin_top(px(8));
  pack_start(*create, Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new SectionTitle(tr("Códigos de convite da administração", "Admin invite codes"), false, true)),
             Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new AdminInvites(client_)), Gtk::PACK_SHRINK);
  rebuildHits();
  show_all_children();
}

// Ends the watches held by save, which would otherwise resume and use a destroyed page.
AdminSettings::~AdminSettings() { life_.end(); }

// Empties hits_ and draws it anew from search_ and storing_; the rows keep no state of their own.
void AdminSettings::rebuildHits() {
  clearBox(*hits_);
  if (search_->showNoneFound()) {
    auto* none = settingsText(tr("Ninguém encontrado", "No one found"));
    none->set_name("admin-none");
    none->set_margin_top(px(6));
    hits_->pack_start(*none, Gtk::PACK_SHRINK);
  }
  const auto& texts = L10n::current();
  // While one change is being stored, the toggles of all rows get an empty action, not just those
  // of the account concerned.
  const bool enabled = !storing_.has_value();
  for (const AdminUserHit& hit : search_->hits()) {
    auto* row = settingsRow(10);
    row->set_size_request(-1, px(40));
    const std::string shown = adminHitName(hit);
    row->pack_start(*Gtk::manage(new UserAvatar({.userId = hit.userId, .size = 28, .name = shown})), Gtk::PACK_SHRINK);
    auto* names = settingsColumn(0);
    names->set_valign(Gtk::ALIGN_CENTER);
    auto* line = settingsRow(6);
    auto* name = Gtk::manage(new Gtk::Label(shown));
    setTextStyle(*name, 14, palette::kText, false, true);
    name->set_ellipsize(Pango::ELLIPSIZE_END);
    line->pack_start(*name, Gtk::PACK_SHRINK);
    if (hit.isBot) line->pack_start(*Gtk::manage(new BotTag), Gtk::PACK_SHRINK);
    names->pack_start(*line, Gtk::PACK_SHRINK);
    auto* handle = settingsText("@" + hit.handle(), palette::kMuted, 12);
    // Kept on one line, so that a long handle is cut with an ellipsis instead of making the row
    // taller.
    handle->set_line_wrap(false);
    handle->set_ellipsize(Pango::ELLIPSIZE_END);
    names->pack_start(*handle, Gtk::PACK_SHRINK);
    row->pack_start(*names, Gtk::PACK_EXPAND_WIDGET);
    for (const char* key : kManualBadges) {
      const Badge badge = *badgeFromWire(key);
      const bool on = std::find(hit.badges.begin(), hit.badges.end(), key) != hit.badges.end();
      std::function<void()> tap;
      // The hit is captured by value because the list can be replaced before the tap. The new
      // state is fixed when the row is drawn: a lit badge has on == true, so its tap passes false
      // and withdraws it.
      if (enabled) tap = [this, hit, k = std::string(key), on] { setBadge(hit, k, !on); };
      auto* toggle = markToggle(Gtk::manage(new BadgeIcon(badge, 16, false)), on, badgeLabel(texts, badge), tap);
      toggle->set_name("admin-badge-" + std::string(key) + "-" + hit.userId);
      row->pack_start(*toggle, Gtk::PACK_SHRINK);
    }
    std::function<void()> botTap;
    if (enabled) botTap = [this, hit] { setBot(hit, !hit.isBot); };
    auto* bot = markToggle(Gtk::manage(new BotTag), hit.isBot, tr("Conta de bot", "Bot account"), botTap);
    bot->set_name("admin-bot-" + hit.userId);
    row->pack_start(*bot, Gtk::PACK_SHRINK);
    row->set_name("admin-hit-" + hit.userId);
    hits_->pack_start(*row, Gtk::PACK_SHRINK);
  }
  hits_->show_all();
}

// Hands the account's whole badge list, changed by withBadge in this one key, to adminSetBadges.
void AdminSettings::setBadge(const AdminUserHit& hit, const std::string& wireKey, bool on) {
  // Still needed although rebuildHits leaves out the actions: that redraw is queued, so until it
  // happens the old toggles can be tapped.
  if (storing_) return;
  spawn("admin", save(hit.userId, client_.api().adminSetBadges(hit.userId, withBadge(hit.badges, wireKey, on)), false));
}

void AdminSettings::setBot(const AdminUserHit& hit, bool bot) {
  if (storing_) return;
  spawn("admin", save(hit.userId, client_.api().adminSetBot(hit.userId, bot), true));
}

// Awaits a badge or bot request and shows its outcome; botChange just selects the toast's text.
// The id is taken by value because the coroutine outlives the caller's reference.
Task<void> AdminSettings::save(std::string userId, Task<AdminUserHit> request, bool botChange) {
  auto alive = life_.watch();
  storing_ = userId;
  // Queued because this is reached from a toggle's own tap, and rebuilding at once would delete
  // that toggle inside its handler.
  later_.queue();
  auto answer = co_await attempt(std::move(request));
  if (!alive) co_return;
  if (answer.failure) {
    showToast(*this, errorText(answer.failure));
  } else {
    // The row is replaced by the account as answered, not by the state that was asked for. After a
    // failure the hits stay as they were.
    replaceHit(search_->mutableHits(), *answer.value);
    showToast(*this, botChange ? botChangedText(*answer.value) : badgesChangedText(*answer.value));
  }
  // Reset before the redraw, since rebuildHits reads storing_ to decide whether the toggles get an
  // action. This happens after a failure too, or the page would stay locked.
  storing_.reset();
  rebuildHits();
}

}  // namespace tolvek
