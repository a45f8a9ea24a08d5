// Popovers: a floating panel beside an anchor, shown in the root overlay above everything, with
// a see-through barrier under it that closes it when pressed. The panel is placed by
// placePopover (flip and clamp), follows an anchor widget frame by frame while it moves, fades
// in and out, closes on an Escape that its content did not take, and sees the providers and
// route scopes of the widget that opened it.
//
// Coordinates: "global" rectangles are window pixels relative to the toplevel; placement works
// in logical pixels of the root overlay (the UI scale divided out).
#pragma once

#include <gtkmm/eventbox.h>

#include <functional>
#include <optional>

#include "base/task.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/popover_placement.h"
#include "ui/components/tween.h"

namespace tolvek {

struct PopoverOptions {
  PopoverAlign align = PopoverAlign::start;
  // The anchor in global coordinates; none anchors to the calling widget and follows it.
  std::optional<Rect> anchorRect{};
  double gap = 4;
  std::optional<double> width{};  // logical pixels
};

// The popover's page; any widget inside finds it with maybeOf and can close it.
class Popover : public Gtk::EventBox {
 public:
  // The nearest popover at widget or above; nullptr outside one.
  static Popover* maybeOf(const Gtk::Widget& widget);
  // Closes the nearest popover above context; false (and nothing happens) outside one.
  static bool close(const Gtk::Widget& context);

  // Fades out and removes the popover; later calls do nothing.
  void close();
  bool closing() const { return closing_; }
  // Completes when the popover has been removed.
  Completion<void> done() const { return done_; }
  // The anchor as placement uses it (logical overlay coordinates) and the side last chosen.
  Rect anchor() const { return anchor_; }
  PopoverSide placedSide() const { return placedSide_; }

 private:
  friend Completion<void> showPopover(Gtk::Widget&, std::function<Gtk::Widget*()>, PopoverSide, PopoverOptions);
  Popover() = default;
  bool track();
  bool on_key_press_event(GdkEventKey* event) override;

  Gtk::Widget* barrier_ = nullptr;
  GtkWidget* anchorWidget_ = nullptr;  // weak; set when following the calling widget
  Rect global_;
  Rect anchor_;
  PopoverSide placedSide_ = PopoverSide::below;
  bool closing_ = false;
  Tween fade_;
  Completion<void> done_;
};

// Opens builder's widget in a popover beside the anchor; completes when it has closed. Outside a
// root overlay nothing opens and the completion finishes at once.
Completion<void> showPopover(Gtk::Widget& context, std::function<Gtk::Widget*()> builder, PopoverSide side,
                             PopoverOptions options = {});

// The widget's allocated box in global coordinates; none when it is not shown or has no size.
std::optional<Rect> globalRectOf(const Gtk::Widget& widget);
// A global rectangle in the logical coordinates of the root overlay above context.
Rect toOverlay(const Gtk::Widget& context, const Rect& global);

// The overlay placement of a child laid out like a popover: its size limited to the area less 16
// (exactly width when given), placed by placePopover at the anchor that anchor() gives at each
// layout (logical coordinates; none keeps the last), reporting the side it chose to placed.
Placement popoverPlacement(std::function<std::optional<Rect>()> anchor, PopoverSide side, PopoverAlign align, double gap,
                           Point offset, std::optional<double> width, std::function<void(PopoverSide)> placed = {});

// A tooltip beside its target: the target's size centred on the target point, gap 8, centred.
Point tooltipBeside(PopoverSide side, const Size& area, const Point& target, const Size& targetSize,
                    const Size& tooltip);

}  // namespace tolvek
