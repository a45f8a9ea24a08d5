/*
 * Produces the stylesheet text for the kit's controls as one string for a given scale.
 * controlStyles() passes one Rules object through the group functions, and each appends its rules
 * in turn. The order matters within a group: where two selectors weigh the same, the later rule
 * wins, so button kinds come first, then states, then sizes. Lengths go through the scaling
 * helpers, while borders stay one pixel wide and are taken off the padding or height where a
 * button's outer size must not change.
 */
#include "ui/theme/control_styles.h"

#include <initializer_list>
#include <utility>

#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

using namespace palette;

namespace {

class Rules {
 public:
  explicit Rules(double scale) : scale_(scale) {}
  std::string len(double logical) const { return cssLength(logical, scale_); }
  // Vertical value first, then horizontal, as CSS padding expects: len2(8, 14) pads 8 above and
  // below and 14 at the sides, both scaled.
  std::string len2(double v, double h) const { return len(v) + " " + len(h); }
  // A scaled length less whole pixels that do not scale (a 1 px border).
  std::string lenLess(double logical, double pixels) const { return cssLength(logical * scale_ - pixels, 1); }
  // Appends one rule with its properties in the order given. The selector .modal-host with a
  // transparent background becomes ".modal-host { background-color: transparent; }" and a line
  // break. Names and values are written as they are, without escaping.
  void add(const std::string& selector, std::initializer_list<std::pair<const char*, std::string>> props) {
    text_ += selector + " {";
    for (const auto& [name, value] : props) text_ += std::string(" ") + name + ": " + value + ";";
    text_ += " }\n";
  }
  const std::string& text() const { return text_; }

 private:
  double scale_;
  std::string text_;
};

// The width is fixed at one pixel at any scale, which is why lenLess() subtracts whole pixels
// after scaling.
std::string border(uint32_t argb) { return "1px solid " + css(argb); }

void buttons(Rules& r) {
  // The theme's button (13 semibold, radius 6, padding 8 x 14, at least 64 x 36) is the base;
  // each kind overrides its colours. Outlined kinds take 1 px of the padding for the border.
  const std::string b = "button.app-button";
  // GTK's minimum sizes exclude the padding, so a height of 20 plus 8 twice gives 36, and a width
  // of 36 plus 14 twice gives 64.
  r.add(b, {{"padding", r.len2(8, 14)}, {"min-height", r.len(20)}, {"min-width", r.len(36)}});
  r.add(b + " .icon", {{"color", "inherit"}});
  r.add(b + ".kind-primary", {{"background-color", css(kAccent)}, {"color", css(kWhite)}});
  r.add(b + ".kind-neutral", {{"background-color", css(kRaisedHigh)}, {"color", css(kWhite)}});
  r.add(b + ".kind-danger", {{"background-color", css(kDanger)}, {"color", css(kWhite)}});
  // At a scale of 1.5 the padding is 12 - 1 = 11 by 21 - 1 = 20 pixels; with the one pixel border
  // the button is as large as a filled one.
  const std::string outlinedPadding = r.lenLess(8, 1) + " " + r.lenLess(14, 1);
  r.add(b + ".kind-secondary", {{"background-color", "transparent"}, {"border", border(kOutlineBorder)},
                                {"color", css(kText)}, {"padding", outlinedPadding}});
  r.add(b + ".kind-danger-outline", {{"background-color", "transparent"}, {"border", border(kOutlineBorder)},
                                     {"color", css(kDanger)}, {"padding", outlinedPadding}});
  r.add(b + ".kind-text", {{"background-color", "transparent"}, {"color", css(kAccentLight)}});
  r.add(b + ".kind-quiet", {{"background-color", "transparent"}, {"color", css(kMuted)}});
  // The hover tint is laid over the button as an image, so the background colour of each kind
  // stays visible beneath it.
  r.add(b + ":hover", {{"background-image", "image(" + css(kHover) + ")"}});
  // Weighs the same as the kind and hover rules above, so it has to follow them for the muted text
  // and the removed tint to win.
  r.add(b + ":disabled", {{"color", css(kMuted)}, {"background-image", "none"}});
  // Only the filled kinds turn grey when disabled; the others keep their transparent background.
  r.add(b + ".kind-primary:disabled, " + b + ".kind-neutral:disabled, " + b + ".kind-danger:disabled",
        {{"background-color", css(kRaisedHigh)}});
  r.add(b + ":focus", {{"outline-style", "solid"}, {"outline-width", r.len(2)}, {"outline-offset", r.len(1)},
                       {"outline-color", css(kAccentLight)}});
  // Compact: 8 x 0 padding, at least 26 high, no minimum width.
  r.add(b + ".compact", {{"padding", r.len2(0, 8)}, {"min-height", r.len(26)}, {"min-width", "0"}});
  // The compact rule above would also replace the outlined kinds' reduced padding, so they get
  // their own. At scale 1 that is 26 - 2 = 24 high plus two border pixels, and 8 - 1 = 7 at the
  // sides plus one.
  r.add(b + ".compact.kind-secondary, " + b + ".compact.kind-danger-outline",
        {{"padding", "0 " + r.lenLess(8, 1)}, {"min-height", r.lenLess(26, 2)}});
  // Header: 12 x 0 padding, exactly 34 high (a compact header button keeps the compact settings).
  r.add(b + ".header:not(.compact)", {{"padding", r.len2(0, 12)}, {"min-height", r.len(34)}, {"min-width", "0"}});
  // The same allowance for the border: at a scale of 1.5 the height is 51 - 2 = 49 pixels plus the
  // two border pixels.
  r.add(b + ".header.kind-secondary:not(.compact), " + b + ".header.kind-danger-outline:not(.compact)",
        {{"padding", "0 " + r.lenLess(12, 1)}, {"min-height", r.lenLess(34, 2)}});
  // The icon button paints its own square.
  r.add("button.icon-btn", {{"background-color", "transparent"}, {"background-image", "none"}, {"border", "none"},
                            {"padding", "0"}, {"min-width", "0"}, {"min-height", "0"}, {"outline-style", "none"}});
}

void dialogs(Rules& r) {
  // The dialog paints its own rounded card; the title and body take the theme's text styles.
  r.add(".app-dialog .dialog-content, .app-dialog .dialog-content label", {{"font-size", r.len(14)}});
  r.add(".modal-host", {{"background-color", "transparent"}});
}

void toasts(Rules& r) {
  // The shadow falls straight down, with its offset and blur scaled like the other lengths.
  r.add(".toast", {{"background-color", css(kRaisedHigh)},
                   {"border", border(kHairline)},
                   {"border-radius", r.len(6)},
                   {"padding", r.len2(10, 14)},
                   {"box-shadow", "0 " + r.len(4) + " " + r.len(12) + " " + css(withOpacity(kBlack, 0.4))}});
  r.add(".toast label", {{"font-size", r.len(13)}, {"color", css(kText)}});
}

void rows(Rules& r) {
  // Tiles and rows paint their own fills and focus rings.
  r.add("button.hover-tile, button.toggle-row, checkbutton.check-row",
        {{"background-color", "transparent"}, {"background-image", "none"}, {"border", "none"}, {"padding", "0"},
         {"min-width", "0"}, {"min-height", "0"}, {"box-shadow", "none"}, {"outline-style", "none"},
         {"font-weight", "normal"}, {"font-size", r.len(14)}, {"color", css(kText)}});
  r.add("button.toggle-row .toggle-label", {{"font-size", r.len(14)}, {"color", css(kText)}});
  r.add("button.toggle-row .toggle-label.bold", {{"font-weight", "700"}});
  r.add("checkbutton.check-row label", {{"font-size", r.len(kDefaultTextSize)}, {"color", css(kText)}});
  r.add("checkbutton.check-row:disabled label", {{"color", css(kMuted)}});
  r.add("checkbutton.check-row check", {{"margin-right", r.len(4)}, {"min-width", r.len(16)},
                                        {"min-height", r.len(16)}});
  r.add("checkbutton.check-row check:disabled", {{"border-color", css(withOpacity(kMuted, 0.5))}});
  // A ticked box that is disabled also matches the rule above; the extra :checked makes this one
  // stronger, so the faded fill replaces the border.
  r.add("checkbutton.check-row check:checked:disabled",
        {{"background-color", css(withOpacity(kMuted, 0.5))}, {"border-color", "transparent"}});
}

void smallElements(Rules& r) {
  r.add(".section-title", {{"font-size", r.len(11)}, {"font-weight", "700"}, {"color", css(kMuted)}});
  r.add(".system-divider .divider-label", {{"font-size", r.len(12)}, {"color", css(kMuted)}});
  r.add(".system-divider .divider-second", {{"font-size", r.len(11)}, {"color", css(kMuted)}});
  r.add(".inline-error-text", {{"font-size", r.len(12)}, {"color", css(kDanger)}});
  r.add(".inline-icon-text", {{"font-size", r.len(12)}, {"color", css(kMuted)}});
  r.add(".invite-code", {{"font-size", r.len(13)}, {"color", css(kText)}});
  // Overrides the colour alone; the size still comes from the rule above.
  r.add(".invite-code.used", {{"color", css(kMuted)}});
}

}  // namespace

std::string controlStyles(double scale) {
  Rules r(scale);
  buttons(r);
  dialogs(r);
  toasts(r);
  rows(r);
  smallElements(r);
  return r.text();
}

}  // namespace tolvek
