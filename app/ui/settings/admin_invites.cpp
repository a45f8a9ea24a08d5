/*
 * Lets an admin create invite codes, look through them, see who used them and deactivate them. The
 * form and the list are separate boxes: refreshForm() and arrangeForm() look after the first,
 * rebuildList() draws the second from codes_, error_ and expanded_. Creating and deactivating put
 * the server's returned records into codes_ and redraw, so the list is not fetched again after a
 * change. The three input fields and the button live as long as the page and are moved between
 * layouts, while list rows are thrown away on each redraw. Work that resumes later, after a
 * request or in an idle callback, first checks a watch on life_.
 */
#include "ui/settings/admin_invites.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>

#include "core/api/api.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "l10n/l10n_choice.h"
#include "settings/admin_rules.h"
#include "shell/display_rules.h"
#include "ui/components/button.h"
#include "ui/components/confirm_dialog.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/row_layouts.h"
#include "ui/components/small_elements.h"
#include "ui/components/text_field.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/people/name_line.h"
#include "ui/settings/settings_parts.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {
// Accepts plain ASCII digits only. Signs, spaces and the digits of other scripts are refused, so
// "-5" cannot be typed in as such.
bool digit(gunichar c) { return c >= '0' && c <= '9'; }

// A field with its small title above it.
Gtk::Box* labeled(const std::string& title, Gtk::Widget* field) {
  auto* box = settingsColumn(4);
  auto* label = settingsText(title, palette::kMuted, 12);
  box->pack_start(*label, Gtk::PACK_SHRINK);
  box->pack_start(*field, Gtk::PACK_SHRINK);
  return box;
}
}  // namespace

AdminInvites::AdminInvites(TolvekClient& client) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(10)), client_(client) {
  set_name("admin-invites");
  life_.renew();
  // Enter in any of the three fields goes straight to create() without asking the button, so
  // create() has to check the input itself.
  auto submit = [this](const std::string&) { spawn("admin invites", create()); };
  auto changed = [this](const std::string&) { refreshForm(); };
  uses_ = Gtk::manage(new AppTextField({.hint = tr("1 a 10000", "1 to 10000"),
                                        .purpose = Gtk::INPUT_PURPOSE_DIGITS,
                                        .accept = digit,
                                        .onChanged = changed,
                                        .onSubmitted = submit}));
  uses_->set_name("invite-uses");
  count_ = Gtk::manage(new AppTextField({.text = "1",
                                         .hint = tr("1 a 100", "1 to 100"),
                                         .purpose = Gtk::INPUT_PURPOSE_DIGITS,
                                         .accept = digit,
                                         .onChanged = changed,
                                         .onSubmitted = submit}));
  count_->set_name("invite-count");
  // There is no change handler here because valid() does not look at the label, so typing in it
  // cannot alter the button.
  label_ = Gtk::manage(new AppTextField(
      {.hint = tr("Opcional", "Optional"), .maxLength = kMaxInviteLabel, .onSubmitted = submit}));
  label_->set_name("invite-label");
  // The fields take the width their boxes give them, so the form fits a narrow page.
  for (AppTextField* f : {uses_, count_, label_}) f->entry()->set_width_chars(1);
  button_ = Gtk::manage(new AppButton(tr("Criar códigos", "Create codes"), {}, ButtonKind::primary, {.icon = icon::kPlus}));
  button_->set_name("invite-create");
  form_ = settingsColumn(8);
  pack_start(*form_, Gtk::PACK_SHRINK);
  list_ = settingsColumn(0);
  list_->set_name("admin-invite-list");
  pack_start(*list_, Gtk::PACK_SHRINK);
  // The form and list methods use the widgets made above, so they can run only from this point on.
  // The list is drawn before load() is spawned, which puts the loading line in place for the wait.
  arrangeForm();
  refreshForm();
  rebuildList();
  spawn("admin invites", load());
  show_all_children();
}

AdminInvites::~AdminInvites() { life_.end(); }

bool AdminInvites::valid() const {
  return boundedNumber(uses_->text(), kMaxInviteUses) && boundedNumber(count_->text(), kMaxInviteCount);
}

void AdminInvites::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  // The width is divided by the interface scale so that the limit holds at every scale: 900 pixels
  // at a factor of 1.5 count as 600.
  const bool wide = allocation.get_width() / UiScale::current().factor() >= kAdminInvitesWideMin;
  // Once the constructor has arranged the form, only crossing the limit gets past this test, so
  // ordinary resizing does not rebuild anything.
  if (wide != wide_ || !arranged_) {
    wide_ = wide;
    // Rearranging during allocation would ask for a new layout inside this one.
    Glib::signal_idle().connect_once([this, alive = life_.watch()] {
      if (alive) arrangeForm();
    });
  }
}

// Takes the fields and the button out of their old boxes, discards those boxes and packs the same
// widgets into new ones. Keeping the widgets preserves the typed text across a change of layout.
void AdminInvites::arrangeForm() {
  arranged_ = true;
  // The fields move between boxes: hold them while their boxes are rebuilt.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{uses_, count_, label_, button_}) {
    // A managed widget may be held only by its box, so removing it without this extra reference
    // could destroy it. On the first call there is no parent yet, and the reference is still
    // balanced by the loop near the end.
    w->reference();
    if (auto* parent = w->get_parent()) static_cast<Gtk::Container*>(parent)->remove(*w);
  }
  // This must come after the loop: by now the old boxes hold just their titles, so clearing them
  // cannot take the fields along.
  clearBox(*form_);
  auto* usesBox = labeled(tr("Usos", "Uses"), uses_);
  auto* countBox = labeled(tr("Quantidade", "Count"), count_);
  auto* labelBox = labeled(tr("Rótulo", "Label"), label_);
  if (wide_) {
    auto* row = settingsRow(8);
    // Fixed widths: the fields' own wish to grow must not reach the row.
    for (Gtk::Box* fixed : {usesBox, countBox}) {
      fixed->set_size_request(px(112), -1);
      fixed->set_hexpand(false);
    }
    button_->set_hexpand(false);
    row->pack_start(*usesBox, Gtk::PACK_SHRINK);
    row->pack_start(*countBox, Gtk::PACK_SHRINK);
    row->pack_start(*labelBox, Gtk::PACK_EXPAND_WIDGET);
    // Each field has a title above it and the button has none, so aligning it to the bottom puts
    // it level with the fields.
    button_->set_valign(Gtk::ALIGN_END);
    row->pack_start(*button_, Gtk::PACK_SHRINK);
    form_->pack_start(*row, Gtk::PACK_SHRINK);
  } else {
    auto* numbers = settingsRow(8);
    // Equal shares for the two number fields, whatever the lengths of their titles.
    numbers->set_homogeneous(true);
    numbers->pack_start(*usesBox, Gtk::PACK_EXPAND_WIDGET);
    numbers->pack_start(*countBox, Gtk::PACK_EXPAND_WIDGET);
    form_->pack_start(*numbers, Gtk::PACK_SHRINK);
    form_->pack_start(*labelBox, Gtk::PACK_SHRINK);
    button_->set_halign(Gtk::ALIGN_START);
    form_->pack_start(*button_, Gtk::PACK_SHRINK);
  }
  // The new boxes hold the widgets now, so the extra references can go. Dropping them before
  // packing would undo the protection.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{uses_, count_, label_, button_}) w->unreference();
  form_->set_name(wide_ ? "invite-form-wide" : "invite-form-narrow");
  form_->show_all();
}

// Brings the form in line with busy_ and the two numbers. It must be called after either changes,
// because the button keeps the action it was last given; an empty one leaves it with nothing to
// do.
void AdminInvites::refreshForm() {
  uses_->setEnabled(!busy_);
  count_->setEnabled(!busy_);
  label_->setEnabled(!busy_);
  if (valid() && !busy_)
    button_->setAction([this] { spawn("admin invites", create()); });
  else
    button_->setAction({});
}

Task<void> AdminInvites::load() {
  auto alive = life_.watch();
  Task<std::vector<AdminInviteCode>> request = client_.api().adminInvites();
  auto answer = co_await attempt(std::move(request));
  if (!alive) co_return;
  if (answer.failure) {
    error_ = answer.failure;
  } else {
    codes_ = std::move(*answer.value);
    // rebuildList() looks at error_ before codes_, so an old error left in place would hide the
    // loaded list.
    error_ = nullptr;
  }
  rebuildList();
}

Task<void> AdminInvites::create() {
  auto uses = boundedNumber(uses_->text(), kMaxInviteUses);
  auto count = boundedNumber(count_->text(), kMaxInviteCount);
  // This covers Enter with bad numbers and a second submit during a request; both end quietly,
  // with no toast.
  if (!uses || !count || busy_) co_return;
  auto alive = life_.watch();
  busy_ = true;
  refreshForm();
  Task<std::vector<AdminInviteCode>> request = client_.api().adminCreateInvites(*count, label_->text(), *uses);
  auto answer = co_await attempt(std::move(request));
  if (!alive) co_return;
  if (answer.failure) {
    showToast(*this, errorText(answer.failure));
  } else {
    std::vector<AdminInviteCode> next = std::move(*answer.value);
    // Counted before the older codes are appended, since the toast should speak of the new ones
    // alone. Creating 3 with 10 already listed gives n = 3 and a list of 13, with the new codes on
    // top.
    const auto n = int64_t(next.size());
    if (codes_) next.insert(next.end(), codes_->begin(), codes_->end());
    codes_ = std::move(next);
    // Only the label is cleared; the two numbers stay for another batch.
    label_->setText("");
    rebuildList();
    showToast(*this, codesCreatedText(n));
  }
  busy_ = false;
  refreshForm();
}

// The code is taken by value because the row whose button started this can be destroyed by a
// redraw while the dialog or the request is open.
Task<void> AdminInvites::deactivate(std::string code) {
  // A code goes into a path only when it is made of the characters codes are made of.
  if (!validInviteCodeText(code)) {
    showToast(*this, tr("Código de convite inválido", "Invalid invite code"));
    co_return;
  }
  auto alive = life_.watch();
  // The formatted form is for the question only; the request below sends the code as it was given.
  const std::string pretty = prettyInviteCode(code);
  const bool yes = co_await confirm(*this, tr("Desativar o código " + pretty + "?", "Deactivate code " + pretty + "?"),
                                    tr("Ninguém mais cria conta com ele. Quem já entrou continua.",
                                       "Nobody else can sign up with it. People who already joined stay."),
                                    tr("Desativar", "Deactivate"));
  if (!yes || !alive) co_return;
  Task<AdminInviteCode> request = client_.api().adminDeactivateInvite(code);
  auto answer = co_await attempt(std::move(request));
  if (!alive) co_return;
  if (answer.failure) {
    showToast(*this, errorText(answer.failure));
    co_return;
  }
  // The returned record takes the place of the old one, so the code stays in the list. Its copy
  // and deactivate buttons are made only while the record says it is active.
  if (codes_) replaceCode(*codes_, *answer.value);
  rebuildList();
  showToast(*this, tr("Código desativado", "Code deactivated"));
}

void AdminInvites::rebuildList() {
  clearBox(*list_);
  if (error_) {
    list_->pack_start(*settingsText(errorText(error_), palette::kDanger), Gtk::PACK_SHRINK);
  } else if (!codes_) {
    list_->pack_start(*settingsText(tr("carregando…", "loading…")), Gtk::PACK_SHRINK);
  } else if (codes_->empty()) {
    list_->pack_start(*settingsText(tr("Nenhum código criado ainda", "No codes created yet")), Gtk::PACK_SHRINK);
  } else {
    for (const AdminInviteCode& c : *codes_) {
      const bool used = !c.redeemedBy.empty();
      // Open rows are remembered by code and not by position, so they stay open when new codes are
      // put in front or the list is redrawn.
      const bool open = expanded_.count(c.code) > 0;
      // The link icon marks a code nobody has used; the chevrons appear only where there are names
      // to unfold.
      auto* lead = Gtk::manage(new Icon(!used ? icon::kLink : open ? icon::kChevronDown : icon::kChevronRight, 18, palette::kMuted));
      auto* title = settingsRow(8);
      title->pack_start(*Gtk::manage(new InviteCodeText(c.code, !c.active)), Gtk::PACK_SHRINK);
      if (c.label && !c.label->empty()) {
        auto* label = settingsText(*c.label);
        label->set_line_wrap(false);
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        title->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
      }
      auto* subtitle = settingsText(inviteUsesLine(c), palette::kMuted, 12);
      subtitle->set_line_wrap(false);
      subtitle->set_ellipsize(Pango::ELLIPSIZE_END);
      ListRowOptions options{.subtitle = subtitle};
      if (c.active) {
        // Both handlers copy the code, because the record they are made from belongs to codes_,
        // which create() and load() replace.
        auto* copy = Gtk::manage(new IconBtn(icon::kCopy, [this, code = c.code] { spawn("admin invites", copyInviteCode(*this, code)); },
                                             {.tooltip = tr("Copiar", "Copy"), .size = 26}));
        copy->set_name("invite-copy-" + c.code);
        auto* off = Gtk::manage(new IconBtn(icon::kClose, [this, code = c.code] { spawn("admin invites", deactivate(code)); },
                                            {.tooltip = tr("Desativar", "Deactivate"), .size = 26}));
        off->set_name("invite-deactivate-" + c.code);
        options.actions = {copy, off};
      }
      if (used) {
        options.onTap = [this, code = c.code] {
          // erase() returns how many entries it removed, so this is a switch: 1 means the row was
          // open and is now closed, 0 means it was closed and gets added.
          if (!expanded_.erase(code)) expanded_.insert(code);
          // Rebuilt after the tap's own handling is over.
          Glib::signal_idle().connect_once([this, alive = life_.watch()] {
            if (alive) rebuildList();
          });
        };
      }
      auto* row = Gtk::manage(new ListRow(lead, title, std::move(options)));
      row->set_name("invite-row-" + c.code);
      if (used) row->set_tooltip_text(tr("Quem usou", "Who used it"));
      list_->pack_start(*row, Gtk::PACK_SHRINK);
      // Both tests are needed: a code can still be in expanded_ when its present record has no
      // redeemers to list.
      if (open && used) {
        auto* names = Gtk::manage(new WrapRow(8, 4));
        names->set_margin_start(px(40));
        names->set_name("invite-used-by-" + c.code);
        // Limits how many name widgets one row makes. If the limit were 5, a code with 8 redeemers
        // would get 5 names and one with 2 would get both.
        const size_t shown = std::min(c.redeemedBy.size(), size_t(kShownRedeemers));
        for (size_t i = 0; i < shown; ++i) {
          const Member& m = c.redeemedBy[i];
          names->add(*Gtk::manage(new UserName(&client_, {.userId = m.userId, .namesOnly = true, .fontSize = 13})));
        }
        // This is given the full number of redeemers, not the number left over, and it returns
        // nothing when no closing text is called for.
        if (auto more = moreRedeemersText(c.redeemedBy.size())) {
          auto* tail = settingsText(*more);
          tail->set_name("invite-more");
          names->add(*tail);
        }
        list_->pack_start(*names, Gtk::PACK_SHRINK);
      }
    }
  }
  // GTK 3 widgets start out hidden, and later redraws happen long after the constructor's own
  // call, so the new rows must be shown here.
  list_->show_all();
}

}  // namespace tolvek
