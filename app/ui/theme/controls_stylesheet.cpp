/*
 * Builds a block of CSS text for the kit's controls. Each r.rule call appends one finished rule to
 * a single growing string, so the order of the calls is the order in the cascade: between
 * selectors of equal weight the later one wins. Sizes pass through r.len and follow the UI scale,
 * while 1px borders and dividers are written out and stay one pixel at any scale. Palette colours
 * are packed ARGB numbers and become text through css.
 */
#include "ui/theme/controls_stylesheet.h"

#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

using namespace palette;

namespace {

// Collects the rules in text and carries the scale, so each size below can be written as its
// unscaled number. At scale 1.25, len(6) gives 7.5px.
struct Rules {
  double scale;
  std::string text;
  std::string len(double logical) const { return cssLength(logical, scale); }
  // The body is pasted in as it stands, so the caller ends each declaration with its own
  // semicolon; none is added here.
  void rule(const std::string& selector, const std::string& body) { text += selector + " { " + body + " }\n"; }
};

}  // namespace

std::string buildControlsStylesheet(double scale) {
  Rules r{scale, {}};
  const std::string shadow = "0 " + r.len(4) + " " + r.len(16) + " " + css(withOpacity(kBlack, 0.4));
  // Menus.
  r.rule(".menu-panel", "background-color: " + css(kRaised) + "; border: 1px solid " + css(kHairline) +
                            "; border-radius: " + r.len(6) + "; box-shadow: " + shadow + ";");
  r.rule(".menu-panel > scrolledwindow, .menu-panel viewport", "background-color: transparent; border: none;");
  r.rule(".menu-rows", "padding: " + r.len(4) + ";");
  // GTK's min-height leaves out the padding, so the 4 above and the 4 below are taken off: 28 + 4
  // + 4 makes a row 36 high.
  r.rule(".menu-row", "min-height: " + r.len(36 - 8) + "; padding: " + r.len(4) + " " + r.len(10) +
                          "; border-radius: " + r.len(6) + ";");
  r.rule(".menu-row.highlighted", "background-color: " + css(kHover) + ";");
  r.rule(".menu-row .menu-label", "font-size: " + r.len(13) + "; font-weight: 500; color: " + css(kText) + ";");
  // Three classes outweigh the two in the label rule above, so danger rows turn red. The icon is
  // named too, because a colour set on the icon itself would beat one inherited from the row.
  r.rule(".menu-row.danger .menu-label, .menu-row.danger .icon", "color: " + css(kDanger) + ";");
  r.rule(".menu-row .menu-detail, .shortcut-keys", "font-size: " + r.len(12) + "; color: " + css(kMuted) + ";");
  r.rule(".menu-divider", "min-height: 1px; background-color: " + css(kHairline) + "; margin: " + r.len(4) + " " +
                              r.len(6) + ";");
  r.rule(".section-title", "font-size: " + r.len(11) + "; font-weight: 700; color: " + css(kMuted) + ";");
  // Selects and chips.
  r.rule(".app-select", "background-color: " + css(kBase) +
                            "; border: 1px solid " + css(kHairline) + "; border-radius: " + r.len(6) + "; padding: 0 " +
                            r.len(12) + ";");
  // The translucent hover tint is painted as an image so that the opaque base colour stays beneath
  // it; as a background-color it would replace that base.
  r.rule(".app-select.hover", "background-image: image(" + css(kHover) + ");");
  r.rule(".app-select.focused", "border-color: " + css(kAccent) + ";");
  r.rule(".app-select .select-label", "font-size: " + r.len(14) + "; color: " + css(kText) + ";");
  r.rule(".app-select .select-label.muted", "color: " + css(kMuted) + ";");
  r.rule(".chip", "padding: 0 " + r.len(12) + "; border-radius: " + r.len(6) + ";");
  r.rule(".chip.hover", "background-color: " + css(kHover) + ";");
  // Equal in weight to the hover rule, so coming after it keeps a selected chip's fill while the
  // pointer is over it.
  r.rule(".chip.selected", "background-color: " + css(kRaisedHigh) + ";");
  r.rule(".chip .chip-label", "font-size: " + r.len(13) + "; font-weight: 500; color: " + css(kMuted) + ";");
  r.rule(".chip.selected .chip-label", "font-weight: 600; color: " + css(kText) + ";");
  // The minimum width leaves out the side padding: 6 + 6 + 6 makes a badge at least 18 wide, the
  // same as its height, and longer text widens it.
  r.rule(".badge", "min-height: " + r.len(18) + "; min-width: " + r.len(18 - 12) + "; padding: 0 " + r.len(6) +
                       "; border-radius: " + r.len(6) + "; color: " + css(kWhite) + "; font-size: " + r.len(10) +
                       "; font-weight: 700;");
  r.rule(".badge.danger", "background-color: " + css(kDanger) + ";");
  r.rule(".badge.accent", "background-color: " + css(kAccent) + ";");
  // Text fields.
  r.rule(".field-frame", "background-color: " + css(kBase) + "; border: 1px solid " + css(kHairline) +
                            "; border-radius: " + r.len(6) + "; padding: 0 " + r.len(12) + ";");
  r.rule(".field-frame.with-leading", "padding-left: 0;");
  r.rule(".field-frame.focused", "border-color: " + css(kAccent) + ";");
  // Comes after the focused rule and also names both classes together, so a field in error keeps
  // its red border while it has focus.
  r.rule(".field-frame.error, .field-frame.error.focused", "border-color: " + css(kDanger) + ";");
  // The frame draws the fill and border, so the entry inside gives up its own. The :focus form is
  // listed so that the focus styling of plain entries does not come back inside the frame.
  r.rule(".field-frame entry, .field-frame entry:focus", "background-color: transparent; border: none; "
                                                         "box-shadow: none; padding: " + r.len(10) + " 0; "
                                                         "font-size: " + r.len(14) + ";");
  r.rule(".field-frame textview, .field-frame textview text, .field-frame scrolledwindow",
         "background-color: transparent; font-size: " + r.len(14) + ";");
  r.rule(".field-frame textview text", "color: " + css(kText) + ";");
  r.rule(".field-frame textview", "padding: " + r.len(10) + " 0;");
  r.rule(".field-frame label.muted", "font-size: " + r.len(14) + "; margin-right: " + r.len(4) + ";");
  r.rule(".app-text-field .field-counter", "font-size: " + r.len(12) + "; color: " + css(kMuted) + ";");
  // Panel header and tabs.
  r.rule(".panel-header", "min-height: " + r.len(52) + "; padding: 0 " + r.len(12) + "; background-color: " +
                              css(kPanel) + ";");
  r.rule(".panel-header .panel-title", "font-size: " + r.len(14) + "; font-weight: 700; color: " + css(kText) + ";");
  r.rule(".panel-header .panel-subtitle", "font-size: " + r.len(12) + "; color: " + css(kMuted) + ";");
  r.rule(".panel-header .tab-divider", "min-width: 1px; min-height: " + r.len(20) + "; background-color: " +
                                           css(kHairline) + ";");
  // Rail.
  r.rule(".rail", "background-color: " + css(kBase) + "; padding: " + r.len(8) + " 0;");
  r.rule(".rail-tile", "border-radius: " + r.len(6) + "; background-color: " + css(kPanel) + "; color: " + css(kMuted) +
                           ";");
  r.rule(".rail-tile.lit", "background-color: " + css(kRaisedHigh) + "; color: " + css(kText) + ";");
  r.rule(".rail-tile .rail-text", "font-size: " + r.len(15) + "; font-weight: 700;");
  // The padding leaves a ring of the base colour around the content. The radius of 8 is 6 + 2,
  // which keeps the outer curve parallel to that of a child with the tile radius of 6.
  r.rule(".rail-mark-frame", "background-color: " + css(kBase) + "; border-radius: " + r.len(8) + "; padding: " +
                                 r.len(2) + ";");
  // Reorder ghost and swatches.
  r.rule(".reorder-ghost", "min-height: " + r.len(32) + "; padding: 0 " + r.len(10) + "; background-color: " +
                               css(kRaisedHigh) + "; border-radius: " + r.len(6) + "; box-shadow: 0 " + r.len(4) + " " +
                               r.len(16) + " " + css(0x66000000) + ";");
  r.rule(".swatches flowboxchild", "padding: 0; border: none; background: none;");
  r.rule(".swatch-tile", "border-radius: " + r.len(6) + "; padding: 0;");
  r.rule(".swatch-tile.hover", "background-color: " + css(kHover) + ";");
  r.rule(".slider-row-label", "font-size: " + r.len(14) + ";");
  r.rule(".slider-row-value", "font-size: " + r.len(12) + "; color: " + css(kMuted) + ";");
  return r.text;
}

}  // namespace tolvek
