/*
 * Builds the account page as a column of sections that fetch and redraw their own data, plus a
 * display name form that the page handles itself. The sections empty their box and fill it again
 * from their fields whenever those change, so a redraw needs no knowledge of what was there
 * before. Requests run as spawned coroutines that store the answer, or the failure, and then
 * redraw. Those that touch the widget after a wait first test a watch on life_, because the page
 * can be closed while a request is out. Badge and name changes also use a saving_ flag to keep a
 * second save from starting before the first has ended.
 */
#include "ui/settings/account_settings.h"

#include <gtkmm/label.h>

#include "core/api/api.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "l10n/l10n_choice.h"
#include "settings/account_rules.h"
#include "shell/display_rules.h"
#include "signin/email_section_controller.h"
#include "signin/signin_service.h"
#include "ui/components/avatar.h"
#include "ui/components/button.h"
#include "ui/components/icon_button.h"
#include "ui/components/small_elements.h"
#include "ui/components/text_field.h"
#include "ui/components/text_prompt.h"
#include "ui/components/toast.h"
#include "ui/components/toggle_rows.h"
#include "ui/components/ui_scale.h"
#include "ui/people/badge.h"
#include "ui/people/name_line.h"
#include "ui/settings/account_avatar.h"
#include "ui/settings/settings_parts.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {
const char* const kKnownBadges[] = {"verified", "global_moderator", "developer", "beta"};

// Falls back to the handle when the display name is missing or empty: with an empty name and the
// handle "ana" the result is "ana". The name field, the badge preview and the check in saveName()
// share this, so they agree on what the current name is.
std::string currentName(const TolvekClient& client) {
  const auto& d = client.displayname();
  return d && !d->empty() ? *d : client.myHandle();
}
}  // namespace

// ---- e-mail ----

EmailSection::EmailSection(TolvekClient& client)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(6)),
      service_(std::make_unique<ClientSigninService>(client)),
      controller_(std::make_unique<EmailSectionController>(*service_)) {
  // The controller is built from a reference to the service, so service_ has to stay declared
  // before controller_ in the class. Members are made in that order and destroyed in reverse,
  // which keeps the service alive for the controller's whole life.
  set_name("email-section");
  life_.renew();
  subs_ += controller_->listen([this] { rebuild(); });
  subs_ += controller_->toasts.listen([this](const std::string& text) { showToast(*this, text); });
  rebuild();
}

// The destructor has to be defined in this source, where the classes held by the two unique_ptr
// members are complete; the header only declares them.
EmailSection::~EmailSection() { life_.end(); }

void EmailSection::rebuild() {
  clearBox(*this);
  auto* row = settingsRow(12);
  auto address = controller_->address();
  auto* text = settingsText(address ? *address : tr("Nenhum e-mail", "No e-mail"), address ? palette::kText : palette::kMuted, 14);
  text->set_name("email-address");
  row->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  row->pack_end(*Gtk::manage(new AppButton(controller_->buttonLabel(), [this] { spawn("email", change()); },
                                           ButtonKind::secondary)),
                Gtk::PACK_SHRINK);
  pack_start(*row, Gtk::PACK_SHRINK);
  if (auto pending = controller_->pendingLine()) pack_start(*settingsText(*pending), Gtk::PACK_SHRINK);
  show_all_children();
}

Task<void> EmailSection::change() {
  auto alive = life_.watch();
  std::string title = controller_->dialogTitle();
  auto typed = co_await showTextPrompt(*this, title,
                                       {.hint = tr("E-mail", "E-mail"), .action = tr("Enviar link", "Send link")});
  if (!alive) co_return;
  // The prompt's answer is passed on unexamined, so what to do with an unusable one is up to the
  // controller. Its text for the user comes back through the toasts signal and its changes through
  // the listener that calls rebuild().
  controller_->submit(std::move(typed));
}

// ---- badges ----

BadgesSection::BadgesSection(TolvekClient& client) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(4)), client_(client) {
  set_name("badges-section");
  life_.renew();
  spawn("badges", load());
}

BadgesSection::~BadgesSection() { life_.end(); }

Task<void> BadgesSection::load() {
  auto alive = life_.watch();
  Task<MyBadges> request = client_.api().myBadges();
  auto answer = co_await attempt(std::move(request));
  if (!alive || answer.failure) co_return;  // a failed load leaves the section empty
  badges_ = std::move(*answer.value);
  rebuild();
}

void BadgesSection::rebuild() {
  clearBox(*this);
  // The box has already been cleared here, so a user without badges sees neither the title nor the
  // hint, and nothing from an earlier draw remains.
  if (!badges_ || badges_->all.empty()) return;
  pack_start(*Gtk::manage(new SectionTitle(tr("INSÍGNIAS", "BADGES"), false, true)), Gtk::PACK_SHRINK);
  pack_start(*settingsText(tr("Escolha até 3 para mostrar ao lado do seu nome.", "Choose up to 3 to show next to your name.")),
             Gtk::PACK_SHRINK);
  const auto& texts = L10n::current();
  for (const std::string& key : badges_->all) {
    auto badge = badgeFromWire(key);
    // A key that has no known badge gets no row, but it stays in badges_.
    if (!badge) continue;
    const auto& shown = badges_->shown;
    const bool ticked = std::find(shown.begin(), shown.end(), key) != shown.end();
    // The click handler keeps its own copy of the key, since badges_ can be replaced while the row
    // exists. Whether a row is enabled depends on the whole shown set and on saving_, so one
    // toggle can change the other rows too and they are all made again.
    auto* row = Gtk::manage(new CheckRow(badgeLabel(texts, *badge), ticked,
                                         [this, key](bool on) { spawn("badges", toggle(key, on)); },
                                         {.enabled = badgeRowEnabled(shown, key, saving_),
                                          .badge = Gtk::manage(new BadgeIcon(*badge, 16, false))}));
    row->set_name("badge-" + key);
    pack_start(*row, Gtk::PACK_SHRINK);
  }
  auto* preview = settingsRow(8);
  preview->pack_start(*settingsText(tr("Prévia", "Preview")), Gtk::PACK_SHRINK);
  // The preview reads the same shown list that toggle() changes ahead of the server's answer, so a
  // tick appears beside the name without waiting for the request.
  auto* name = Gtk::manage(new Nickname(currentName(client_), {.badges = {.badges = manualBadges(badges_->shown)}, .bold = true}));
  preview->pack_start(*name, Gtk::PACK_SHRINK);
  preview->set_name("badges-preview");
  pack_start(*preview, Gtk::PACK_SHRINK);
  show_all_children();
}

// Applies the tick locally, sends the new set, and then takes either the server's record or the
// old one. The key is taken by value because the row it came from is destroyed by a rebuild while
// the request is still out.
Task<void> BadgesSection::toggle(std::string wireKey, bool ticked) {
  if (!badges_ || saving_) co_return;
  auto next = toggledShownBadges(badges_->shown, wireKey, ticked);
  // No resulting set means the change is not to be made, so nothing is stored or sent.
  if (!next) co_return;
  auto alive = life_.watch();
  // The whole record is kept for a rollback. If one badge was shown and a second is ticked, the
  // list holds two during the request, and a failure puts the one back.
  const MyBadges before = *badges_;
  badges_->shown = *next;
  saving_ = true;
  // Queued instead of called directly, because this can still be running inside the click of a row
  // that rebuild() would destroy.
  later_.queue();
  Task<MyBadges> request = client_.api().setMyBadges(*next);
  auto answer = co_await attempt(std::move(request));
  if (!alive) co_return;
  if (answer.failure) {
    badges_ = before;
    showToast(*this, errorText(answer.failure));
  } else {
    // The server's answer replaces the local guess, so the rows end up showing what was really
    // stored.
    badges_ = std::move(*answer.value);
  }
  saving_ = false;
  rebuild();
}

// ---- invites ----

InviteList::InviteList(TolvekClient& client) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(4)), client_(client) {
  set_name("invite-list");
  life_.renew();
  // Rows can name the person who used a code through client_.handleOf(), so profile changes must
  // redraw the list even though the codes are the same.
  profileSub_ = client_.profileRev().listen([this] { rebuild(); });
  // Drawn once before the request starts: with neither codes_ nor error_ set, this gives the
  // loading line.
  rebuild();
  spawn("invites", load());
}

InviteList::~InviteList() { life_.end(); }

Task<void> InviteList::load() {
  auto alive = life_.watch();
  Task<std::vector<JsonObject>> request = client_.api().invites();
  auto answer = co_await attempt(std::move(request));
  if (!alive) co_return;
  if (answer.failure)
    error_ = answer.failure;
  else
    codes_ = std::move(*answer.value);
  rebuild();
}

void InviteList::rebuild() {
  clearBox(*this);
  // The two fields give three states: a failure wins, then no codes_ means the answer is still
  // awaited, and an empty list counts as loaded.
  if (error_) {
    pack_start(*settingsText(errorText(error_), palette::kDanger), Gtk::PACK_SHRINK);
  } else if (!codes_) {
    pack_start(*settingsText(tr("carregando…", "loading…")), Gtk::PACK_SHRINK);
  } else {
    auto* line = settingsText(inviteAvailabilityText(*codes_));
    line->set_name("invite-availability");
    pack_start(*line, Gtk::PACK_SHRINK);
    for (const JsonObject& c : *codes_) {
      const std::string code = optString(c, "code").value_or("");
      // The mere presence of this field marks the code as used. It decides both the look of the
      // code and whether the row gets a name or a copy button.
      const auto usedBy = optString(c, "used_by");
      auto* row = settingsRow(12);
      row->set_size_request(-1, px(32));
      row->pack_start(*Gtk::manage(new InviteCodeText(code, usedBy.has_value())), Gtk::PACK_SHRINK);
      if (usedBy) {
        const auto username = optString(c, "used_by_username");
        // The name sent with the record is preferred; the client's own lookup by user id is only
        // the fallback.
        auto* who = settingsText(tr("usado por ", "used by ") + "@" + (username ? *username : client_.handleOf(*usedBy)));
        who->set_line_wrap(false);
        who->set_ellipsize(Pango::ELLIPSIZE_END);
        row->pack_start(*who, Gtk::PACK_EXPAND_WIDGET);
      } else {
        row->pack_start(*Gtk::manage(new Gtk::Box), Gtk::PACK_EXPAND_WIDGET);
        auto* copy = Gtk::manage(new IconBtn(icon::kCopy, [this, code] { spawn("invites", copyInviteCode(*this, code)); },
                                             {.tooltip = tr("Copiar", "Copy"), .size = 26}));
        copy->set_name("invite-copy-" + code);
        row->pack_end(*copy, Gtk::PACK_SHRINK);
      }
      pack_start(*row, Gtk::PACK_SHRINK);
    }
  }
  show_all_children();
}

// ---- the page ----

AccountSettings::AccountSettings(TolvekClient& client) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(6)), client_(client) {
  life_.renew();
  // Nothing here waits for this request, so the page is built at once from what the client already
  // holds.
  spawn("account", client_.refreshAccount());

  pack_start(*Gtk::manage(new AccountAvatar(client_)), Gtk::PACK_SHRINK);

  pack_start(*Gtk::manage(new SectionTitle(tr("NOME DE EXIBIÇÃO", "DISPLAY NAME"), false, true)), Gtk::PACK_SHRINK);
  auto* row = settingsRow(8);
  // The text is set once, when the page is made. A later answer from the client does not write
  // into the field, so it cannot wipe out what the user is typing.
  name_ = Gtk::manage(new AppTextField({.text = currentName(client_),
                                        .hint = tr("Como as pessoas vão te ver", "How people will see you"),
                                        .onSubmitted = [this](const std::string&) { spawn("account", saveName()); }}));
  name_->set_name("display-name-field");
  row->pack_start(*name_, Gtk::PACK_EXPAND_WIDGET);
  save_ = Gtk::manage(new AppButton(tr("Salvar nome", "Save name"), [this] { spawn("account", saveName()); }));
  save_->set_name("save-name");
  save_->set_valign(Gtk::ALIGN_START);
  row->pack_start(*save_, Gtk::PACK_SHRINK);
  pack_start(*row, Gtk::PACK_SHRINK);

  pack_start(*Gtk::manage(new SectionTitle("E-MAIL", false, true)), Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new EmailSection(client_)), Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new BadgesSection(client_)), Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new SectionTitle(tr("CONVITES", "INVITES"), false, true)), Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new InviteList(client_)), Gtk::PACK_SHRINK);
  show_all_children();
}

AccountSettings::~AccountSettings() { life_.end(); }

// Gives the button an empty action during a save, and its real one back afterwards. Enter in the
// name field does not pass through the button, which is why saveName() tests saving_ as well.
void AccountSettings::refreshSaving() {
  if (saving_)
    save_->setAction({});
  else
    save_->setAction([this] { spawn("account", saveName()); });
}

Task<void> AccountSettings::saveName() {
  if (saving_) co_return;
  // The typed text is weighed against the name now in use; when no name comes back there is
  // nothing to save, and the method ends without a request or a toast.
  auto name = displayNameToSave(name_->text(), currentName(client_));
  if (!name) co_return;
  auto alive = life_.watch();
  saving_ = true;
  refreshSaving();
  auto failure = co_await attempt(client_.setDisplayName(*name));
  if (!alive) co_return;
  showToast(*this, failure ? errorText(failure) : tr("Nome salvo", "Name saved"));
  saving_ = false;
  refreshSaving();
}

}  // namespace tolvek
