// The dialogs of the program: a modal route on the root overlay (a scrim over the screen and the
// dialog above it), the standard titled dialog AppDialog in one of three widths, the bare rounded
// DialogFrame, the close cross, and ControlledDialog, which owns its fields' texts.
//
// Modal rules: while a dialog is open the screen below takes no pointer or keyboard input (Tab
// cycles inside the dialog); Escape, and a click on the backdrop unless the route forbids it,
// close it without a result; when it closes, the focus goes back to where it was when it opened.
//
//   std::function<Gtk::Widget*(DialogCloser<int>)> build = [body](DialogCloser<int> close) -> Gtk::Widget* {
//     auto* ok = Gtk::manage(new AppButton("Ok", [close] { close(3); }));
//     return Gtk::manage(new AppDialog("Título", body, {ok}, {.width = DialogWidth::narrow}));
//   };
//   Task<std::optional<int>> dialog = showDialog<int>(*this, std::move(build));
//   std::optional<int> n = co_await dialog;  // (GCC 12: no lambda temporaries inside co_await)
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entrybuffer.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.h"
#include "shell/dialog_rules.h"
#include "ui/components/tween.h"

namespace tolvek {

class OverlayLayer;
class IconBtn;

struct ModalOptions {
  bool barrierDismissible = true;
  uint32_t barrierColour = 0x8A000000;  // the default shade; the search palette asks for 0x80000000
  std::string name{};                   // widget name of the dialog's host (tests, screenshots)
};

// One open modal dialog. Owned by the root overlay; gone once closed.
class ModalRoute {
 public:
  // Closes the dialog; result says whether a result was given (false: dismissed).
  void close(bool result);
  // The route the widget is shown in, or nullptr.
  static ModalRoute* of(const Gtk::Widget& inside);
  // The host widget that holds the dialog (its accessible role is "dialog").
  Gtk::Widget& host();
  // Open routes above the layer, the top-most last.
  static std::vector<ModalRoute*> openOn(const OverlayLayer& layer);

  struct Impl;

 private:
  friend ModalRoute* openModal(Gtk::Widget&, Gtk::Widget*, ModalOptions, std::function<void(bool)>);
  explicit ModalRoute(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;

 public:
  ~ModalRoute();
};

// Opens dialog (a managed widget) as a modal above the opener's root overlay; onClosed runs once
// when it closes, with whether a result was given. Without a root overlay nothing opens and
// onClosed(false) runs at once; the answer is then nullptr.
ModalRoute* openModal(Gtk::Widget& opener, Gtk::Widget* dialog, ModalOptions options, std::function<void(bool)> onClosed);

namespace detail {
template <typename T>
struct DialogState {
  Completion<std::optional<T>> done;
  ModalRoute* route = nullptr;
  std::optional<T> result;
};
}  // namespace detail

// What a dialog's buttons use to close it with a result or without one. Copies share the dialog.
template <typename T>
class DialogCloser {
 public:
  explicit DialogCloser(std::shared_ptr<detail::DialogState<T>> state) : state_(std::move(state)) {}
  void operator()(T value) const {
    state_->result = std::move(value);
    if (state_->route)
      state_->route->close(true);
    else
      state_->done.setValue(state_->result);
  }
  void dismiss() const {
    if (state_->route) state_->route->close(false);
  }

 private:
  std::shared_ptr<detail::DialogState<T>> state_;
};

// Opens the dialog that build makes and completes with the value it was closed with, or with
// nothing when it was dismissed (Escape, the backdrop, a close button without action).
template <typename T>
Task<std::optional<T>> showDialog(Gtk::Widget& opener, std::function<Gtk::Widget*(DialogCloser<T>)> build,
                                  ModalOptions options = {}) {
  auto state = std::make_shared<detail::DialogState<T>>();
  Gtk::Widget* dialog = build(DialogCloser<T>(state));
  state->route = openModal(opener, dialog, std::move(options), [state](bool) {
    state->route = nullptr;
    state->done.setValue(state->result);
  });
  co_return co_await state->done;
}

// The standard titled dialog: title (17 bold), the content, and a row of actions.
struct AppDialogOptions {
  std::optional<DialogWidth> width{};  // a fixed width of the content
  std::optional<double> height{};      // a fixed height of the content
  bool scrollable = false;           // the content in a vertical scroll view
  bool spreadActions = false;        // actions at both ends instead of together at the end
};

class AppDialog : public Gtk::Box {
 public:
  using Options = AppDialogOptions;
  // content and actions are managed widgets; an empty action list shows no action row.
  AppDialog(const std::string& title, Gtk::Widget* content, std::vector<Gtk::Widget*> actions, Options options = {});

  const std::string& title() const { return title_; }
  Gtk::Widget& contentBox() { return *contentBox_; }
  Gtk::Box* actionRow() { return actions_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void restyle();
  std::string title_;
  Options options_;
  Gtk::Label titleLabel_;
  Gtk::Widget* contentBox_ = nullptr;
  Gtk::Box* actions_ = nullptr;
};

// A bare rounded frame (radius 10, hairline border) in a colour, for dialogs with a layout of
// their own; the content is clipped to its shape. It keeps the inset from the window's edges
// (40 by 24 unless given) and animates a change of it over 100 ms.
struct DialogFrameOptions {
  uint32_t colour = 0xFF313338;
  double insetH = 40, insetV = 24;
  Gtk::Align halign = Gtk::ALIGN_CENTER, valign = Gtk::ALIGN_CENTER;
};

class DialogFrame : public Gtk::Box {
 public:
  using Options = DialogFrameOptions;
  DialogFrame(Gtk::Widget* child, Options options);

  void setInset(double horizontal, double vertical);
  double insetH() const { return insetH_; }
  double insetV() const { return insetV_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  Options options_;
  double insetH_, insetV_;
  Tween insetTween_;
};

// The close cross of a dialog's top-right corner: an icon button (28, muted) "Fechar" / "Close".
// Without an action it dismisses the dialog it sits in.
class DialogCloseButton : public Gtk::Box {
 public:
  explicit DialogCloseButton(std::function<void()> action = {});
  IconBtn& button() { return *button_; }

 private:
  IconBtn* button_;
};

// The child with a DialogCloseButton above it, 12 from the top and right edges.
class DialogCloseCorner : public Gtk::Overlay {
 public:
  explicit DialogCloseCorner(Gtk::Widget* child, std::function<void()> action = {});
};

// A dialog that owns the texts of its fields: one buffer per initial text, in order, made when it
// is built and released with the dialog. build makes the dialog (an AppDialog) on the buffers;
// entries share them (Gtk::Entry(buffer)), and a button that follows the fields listens to the
// buffers' changes.
class ControlledDialog : public Gtk::Box {
 public:
  using Buffers = std::vector<Glib::RefPtr<Gtk::EntryBuffer>>;
  using Builder = std::function<Gtk::Widget*(const Buffers& buffers)>;
  ControlledDialog(const std::vector<std::string>& initialTexts, const Builder& build);
  const Buffers& buffers() const { return buffers_; }

 private:
  Buffers buffers_;
};

}  // namespace tolvek
