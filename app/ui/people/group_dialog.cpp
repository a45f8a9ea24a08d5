/*
 * Shows a friend picker and then runs the work chosen in it. One GroupDialogState is shared by the
 * view, the buttons and the coroutine: the view writes the filter, the name and the taps into it
 * and redraws from it. The main action asks the state for a press, and only one that is not
 * invalid closes the dialog with a value. The awaiting coroutine then creates the group or sends
 * the invites, and navigates or shows toasts only while the opener is still mounted.
 */
#include "ui/people/group_dialog.h"

#include <memory>

#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "core/api/api.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "groups/group_dialog_state.h"
#include "shell/nav.h"
#include "ui/components/avatar.h"
#include "ui/components/button.h"
#include "ui/components/dialog.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/scope.h"
#include "ui/components/text_field.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/components/weak_widget.h"
#include "ui/people/name_line.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

constexpr char32_t kGroupIcon = 0xF10A;
constexpr char32_t kInviteIcon = 0xF122;
constexpr char32_t kCheckIcon = 0xF112;

// The dialog's content, rebuilt in parts as its state changes.
class GroupDialogView : public Gtk::Box {
 public:
  // Here onMain serves only the name field's submit; the main button gets its action later,
  // through onRefresh. The list is built last because rebuildList ends in refreshLines, which
  // reads name_.
  GroupDialogView(TolvekClient& client, std::shared_ptr<GroupDialogState> state, std::function<void()> onMain)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL), client_(client), state_(std::move(state)) {
    set_name("group-dialog");
    set_spacing(px(10));
    auto* filter = Gtk::manage(new SearchField({.hint = tr("Filtrar amigos", "Filter friends"),
                                                .onChanged = [this](const std::string& text) {
                                                  state_->setFilter(text);
                                                  rebuildList();
                                                }}));
    filter->set_name("group-dialog-filter");
    pack_start(*filter, Gtk::PACK_SHRINK);
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow);
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    list_.set_name("group-dialog-friends");
    scroller->add(list_);
    pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    selectionLine_.set_name("group-dialog-selection");
    selectionLine_.set_xalign(0);
    pack_start(selectionLine_, Gtk::PACK_SHRINK);
    // When inviting there is no name field and name_ stays null, so each use of it needs the check
    // that refreshLines makes.
    if (!state_->inviting()) {
      name_ = Gtk::manage(new AppTextField({.hint = tr("Nome do grupo", "Group name"),
                                            .onChanged = [this](const std::string& text) {
                                              state_->setName(text);
                                              // Typing a name updates the lines and the main
                                              // button but leaves the friend rows in place.
                                              refreshLines();
                                            },
                                            .onSubmitted = [onMain](const std::string&) { onMain(); }}));
      name_->set_name("group-dialog-name");
      pack_start(*name_, Gtk::PACK_SHRINK);
    }
    rebuildList();
  }

  // Throws the rows away and makes them anew from the state. The selection is kept in the state
  // and not in the rows, so friendRow can give each new row its check mark again.
  void rebuildList() {
    // The rows are managed: leaving the list destroys them.
    for (Gtk::Widget* child : list_.get_children()) list_.remove(*child);
    const auto shown = state_->shown();
    if (shown.empty()) {
      auto* empty = Gtk::manage(new Gtk::Label(
          tr("Adicione amigos primeiro para montar um grupo.", "Add some friends first to start a group.")));
      empty->set_name("group-dialog-empty");
      empty->set_line_wrap(true);
      empty->set_justify(Gtk::JUSTIFY_CENTER);
      empty->set_valign(Gtk::ALIGN_CENTER);
      empty->set_vexpand(true);
      setTextStyle(*empty, 13, palette::kMuted);
      list_.pack_start(*empty, Gtk::PACK_EXPAND_WIDGET);
    }
    for (const GroupFriend* f : shown) list_.pack_start(*friendRow(*f), Gtk::PACK_SHRINK);
    // GTK widgets start hidden, so rows made after the dialog is on screen would not appear
    // without this.
    list_.show_all();
    refreshLines();
  }

  // Brings the selection line, the name's error and, through onRefresh, the main button in step
  // with the state. It has to follow each change of the state that these depend on.
  void refreshLines() {
    selectionLine_.set_text(state_->selectionLine(L10n::current()));
    setTextStyle(selectionLine_, 12, state_->selectionLineRed() ? palette::kDanger : palette::kMuted);
    // The error is set only when its text differs from the one displayed, so a keystroke that
    // changes nothing about it leaves the field alone.
    if (name_ && name_->errorText() != state_->nameError(L10n::current())) name_->setError(state_->nameError(L10n::current()));
    // Still empty during the constructor's own rebuildList, which is why the builder calls
    // refreshLines once more after assigning it.
    if (onRefresh) onRefresh();
  }

  std::function<void()> onRefresh;

 private:
  // A friend already in the group gets a muted name, a mark and no tap; a selected one gets the
  // check icon and the selected tile. With pack_end the first widget packed sits outermost, so the
  // mark would stand to the right of the check.
  Gtk::Widget* friendRow(const GroupFriend& f) {
    const bool in = state_->alreadyIn(f.userId), selected = state_->selected(f.userId);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    row->set_spacing(px(10));
    row->set_margin_start(px(6));
    row->set_margin_end(px(8));
    row->set_size_request(-1, px(40));
    row->pack_start(*Gtk::manage(new UserAvatar({.userId = f.userId, .size = 28})), Gtk::PACK_SHRINK);
    auto* name = Gtk::manage(new UserName(&client_, {.userId = f.userId,
                                                     .namesOnly = true,
                                                     .colour = in ? palette::kMuted : palette::kText}));
    name->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*name, Gtk::PACK_EXPAND_WIDGET);
    if (in) {
      auto* mark = Gtk::manage(new Gtk::Label(tr("já está", "already in")));
      setTextStyle(*mark, 12, palette::kMuted);
      row->pack_end(*mark, Gtk::PACK_SHRINK);
    }
    if (selected) row->pack_end(*Gtk::manage(new Icon(kCheckIcon, 18, palette::kAccent)), Gtk::PACK_SHRINK);
    HoverTileOptions options;
    options.selected = selected;
    options.verticalMargin = 2;
    // Leaving onTap unset keeps friends who are already in the group from being toggled. The id is
    // captured by value, so a tap does not rely on f still being alive.
    if (!in)
      options.onTap = [this, id = f.userId] {
        state_->toggle(id);
        // The rebuild destroys the row whose tap runs now: do it on the next turn.
        Glib::signal_idle().connect_once(sigc::mem_fun(*this, &GroupDialogView::rebuildList));
      };
    auto* tile = Gtk::manage(new HoverTile(row, std::move(options)));
    tile->set_name("friend:" + f.userId);
    return tile;
  }

  TolvekClient& client_;
  std::shared_ptr<GroupDialogState> state_;
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label selectionLine_;
  AppTextField* name_ = nullptr;
};

}  // namespace

// The client and nav are held by reference across the awaits, so both must outlive the whole task
// and not just the dialog.
Task<void> showGroupDialog(Gtk::Widget& context, Nav& nav, std::optional<std::string> inviteTo) {
  TolvekClient& client = Scope::of(context).client;
  std::optional<GroupInviteTarget> target;
  if (inviteTo)
    if (auto group = client.room(*inviteTo)) target = inviteTargetOf(client, *group);
  auto state = std::make_shared<GroupDialogState>(groupFriendsOf(client), std::move(target));
  // The opener may be destroyed while the task is suspended, so after the dialog it is reached
  // only through this weak holder, behind a mounted() check.
  auto opener = std::make_shared<WeakWidget>(context.gobj());

  std::function<Gtk::Widget*(DialogCloser<GroupDialogState::Press>)> build =
      [&client, state](DialogCloser<GroupDialogState::Press> close) -> Gtk::Widget* {
    // Breaks a circle: the view wants its callback on construction, while the callback needs the
    // view. The holder starts empty and is filled below, before any input can call it.
    auto main = std::make_shared<std::function<void()>>();
    auto* view = Gtk::manage(new GroupDialogView(client, state, [main] { (*main)(); }));
    auto* cancel = Gtk::manage(new AppButton(tr("Cancelar", "Cancel"), [close] { close.dismiss(); }, ButtonKind::text));
    cancel->set_name("group-dialog-cancel");
    // Created without an action; the refreshLines call below supplies one if the state allows it.
    auto* primary = Gtk::manage(new AppButton(state->mainLabel(L10n::current()), {}, ButtonKind::primary,
                                              {.icon = state->inviting() ? kInviteIcon : kGroupIcon}));
    primary->set_name("group-dialog-main");
    *main = [state, close, view] {
      // Enter in the name field gets here without passing through the button, so the press must be
      // checked even though a disabled state takes the button's action away.
      const auto press = state->press();
      if (press == GroupDialogState::Press::invalid) {
        view->refreshLines();
        return;
      }
      close(press);
    };
    view->onRefresh = [state, primary, main] {
      primary->setAction(state->mainEnabled() ? std::function<void()>([main] { (*main)(); }) : std::function<void()>());
    };
    // Must come after onRefresh is set, or the main button would keep its empty action until the
    // first change.
    view->refreshLines();
    return Gtk::manage(new AppDialog(state->title(L10n::current()), view, {cancel, primary},
                                     {.width = DialogWidth::narrow, .height = 440}));
  };
  auto shown = showDialog<GroupDialogState::Press>(context, std::move(build), {.name = "group-dialog-host"});
  std::optional<GroupDialogState::Press> press = co_await shown;
  // No value means the dialog ended without an accepted press, as with Cancel.
  if (!press) co_return;

  // The dialog is closed; the work goes on, and speaks only while its opener is still shown.
  std::exception_ptr failure;
  if (*press == GroupDialogState::Press::create) {
    // Runs from within the creation work; if the opener has gone by then, the room is not opened.
    auto openRoom = [&nav, opener](const std::string& roomId) {
      if (opener->mounted()) nav.openRoom(roomId);
    };
    auto work = createGroupAndOpen(client, state->trimmedName(), state->selection(), openRoom);
    auto result = co_await attempt(std::move(work));
    failure = result.failure;
  } else {
    auto api = client.currentApi();
    if (!api) co_return;
    // An invalid press never closes the dialog, so whatever is not create is handled as an invite,
    // and inviteTo() must hold a target here.
    auto work = sendInvites(*api, state->inviteTo()->roomId, state->selection());
    // A failure comes back as a value instead of being thrown, so both branches can share the one
    // error toast at the end.
    failure = co_await attempt(std::move(work));
    if (!failure && opener->mounted())
      showToast(*Glib::wrap(opener->get()), tr("Convites enviados", "Invites sent"));
  }
  if (failure && opener->mounted()) showToast(*Glib::wrap(opener->get()), errorText(failure));
}

}  // namespace tolvek
