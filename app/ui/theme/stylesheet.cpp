/*
 * Builds a GTK stylesheet as one string for a given UI scale. A Sheet collects rules while five
 * helpers run in turn, from text styles to scrollbars and lists, and buildStylesheet then appends
 * the text of buildControlsStylesheet and of controlStyles. The order is part of the result: rules
 * of equal weight are settled by the later one, so states and variants follow the general rule
 * they change. Scaled sizes are fixed in the text, so another scale needs a new build.
 */
#include "ui/theme/stylesheet.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "ui/theme/control_styles.h"
#include "ui/theme/controls_stylesheet.h"
#include "ui/theme/palette.h"

namespace tolvek {

using namespace palette;

// Keeps six significant digits and drops trailing zeros: at scale 1.25, 13 gives 16.25px and 28
// gives 35px. Passing a scale of 1 formats a length that does not follow the UI scale.
std::string cssLength(double logical, double scale) {
  char out[32];
  std::snprintf(out, sizeof out, "%.6gpx", logical * scale);
  return out;
}

namespace {

// Pairs the scale with the text being built. The helpers below share one Sheet by reference, and
// each adds its rules to the end of it in call order.
class Sheet {
 public:
  explicit Sheet(double scale) : scale_(scale) {}
  std::string len(double logical) const { return cssLength(logical, scale_); }
  // "a b" with both lengths scaled (vertical, horizontal).
  std::string len2(double v, double h) const { return len(v) + " " + len(h); }
  // Each property gets its colon and semicolon here, so callers pass bare values, unlike the rule
  // helper in controls_stylesheet.cpp. The pair padding and 4px becomes "padding: 4px;".
  void rule(const std::string& selector, std::initializer_list<std::pair<const char*, std::string>> props) {
    text_ += selector + " {";
    for (const auto& [name, value] : props) text_ += std::string(" ") + name + ": " + value + ";";
    text_ += " }\n";
  }
  std::string text() const { return text_; }

 private:
  double scale_;
  std::string text_;
};

// The emoji fallback comes from the font configuration's alias of the family: naming the emoji
// family here would make fontconfig prefer its colour glyphs for everything.
const std::string kSansStack = std::string("\"") + kSansFamily + "\"";
const std::string kSs02 = "\"ss02 1\"";

// The window rule sets family, size, features and colour, which CSS passes down to child widgets,
// so the classes after it can state just what differs.
void textStyles(Sheet& s) {
  // Every text style: the family with the emoji fallback, the text colour and the stylistic set.
  s.rule("window, window.background, tooltip, popover, menu", {{"font-family", kSansStack},
                                                               {"font-size", s.len(kDefaultTextSize)},
                                                               {"font-feature-settings", kSs02},
                                                               {"color", css(kText)}});
  // (Built in steps: GCC 12 misreads the one-expression form here as overflowing a string.)
  std::string bodies = std::string(".") + textstyle::kBodyLarge;
  bodies += ", .";
  bodies += textstyle::kBodyMedium;
  s.rule(bodies, {{"font-size", s.len(14)}});
  s.rule(std::string(".") + textstyle::kBodySmall, {{"font-size", s.len(12)}});
  s.rule(std::string(".") + textstyle::kLabelSmall, {{"font-size", s.len(11)}});
  s.rule(std::string(".") + textstyle::kTitleMedium, {{"font-size", s.len(14)}, {"font-weight", "700"}});
  // Dialog title and content and button labels set the family but not the stylistic set.
  s.rule(std::string(".") + textstyle::kDialogTitle,
         {{"font-size", s.len(17)}, {"font-weight", "700"}, {"font-feature-settings", "\"\""}});
  s.rule(std::string(".") + textstyle::kDialogContent, {{"font-size", s.len(14)}, {"font-feature-settings", "\"\""}});
  s.rule(std::string(".") + textstyle::kFieldLabel, {{"font-size", s.len(13)}, {"color", css(kMuted)}});
  s.rule(std::string(".") + textstyle::kFieldHint, {{"font-size", s.len(13)}, {"color", css(kMuted)}});
  s.rule(std::string(".") + textstyle::kFieldHelper, {{"font-size", s.len(12)}, {"color", css(kMuted)}});
  s.rule(std::string(".") + textstyle::kFieldError, {{"font-size", s.len(12)}, {"color", css(kDanger)}});
  s.rule(std::string(".") + textstyle::kMuted, {{"color", css(kMuted)}});
  s.rule(".screen-title", {{"font-size", s.len(28)}, {"font-weight", "700"}});
  s.rule(std::string(".") + textstyle::kMono,
         {{"font-family", std::string("\"") + kMonoFamily + "\""}, {"font-feature-settings", "\"calt 1, liga 1\""}});
  // The family has to match kIconFamily in icons.h, since the glyphs iconText returns are
  // private-use code points with no common meaning in text fonts. The colour is set on the icon
  // itself and so beats one inherited from its parent.
  s.rule(std::string(".") + textstyle::kIcon, {{"font-family", "\"Material Icons\""},
                                               {"font-size", s.len(kIconSize)},
                                               {"font-feature-settings", "\"\""},
                                               {"color", css(kText)}});
}

void surfaces(Sheet& s) {
  s.rule("window, window.background, #root-overlay", {{"background-color", css(kBase)}});
  s.rule(".panel", {{"background-color", css(kPanel)}});
  s.rule(".raised", {{"background-color", css(kRaised)}});
  s.rule(".card", {{"background-color", css(kRaised)},
                   {"border", std::string("1px solid ") + css(kHairline)},
                   {"border-radius", s.len(6)}});
  s.rule("separator", {{"background-color", css(kHairline)}, {"min-width", "1px"}, {"min-height", "1px"}});
  // The tint is translucent, 0x59 of 255 or about 35 %, so what lies beneath shows through. List
  // rows replace it, because row:selected further down weighs more than *:selected.
  s.rule("selection, *:selected", {{"background-color", css(kSelection)}, {"color", css(kText)}});
  // Matches every widget but carries no weight, so a rule that names an element or class overrides
  // it.
  s.rule("*", {{"caret-color", css(kText)}, {"outline-color", css(kAccent)}, {"-gtk-outline-radius", s.len(6)}});
  s.rule(".scrim", {{"background-color", css(withOpacity(kBlack, 0.5))}});
  s.rule(".dialog, dialog, messagedialog", {{"background-color", css(kRaised)},
                                            {"border", std::string("1px solid ") + css(kHairline)},
                                            {"border-radius", s.len(10)}});
  // The padding is vertical only, so an item's hover fill can run from side to side.
  s.rule("menu, .menu, popover, popover.background, .context-menu",
         {{"background-color", css(kRaised)},
          {"border", std::string("1px solid ") + css(kHairline)},
          {"border-radius", s.len(6)},
          {"padding", s.len2(4, 0)},
          {"box-shadow", "0 " + s.len(4) + " " + s.len(12) + " " + css(withOpacity(kBlack, 0.4))}});
  s.rule("menuitem, menu menuitem, modelbutton", {{"font-size", s.len(13)}, {"color", css(kText)}});
  s.rule("menuitem:hover, modelbutton:hover", {{"background-color", css(kHover)}});
  s.rule("tooltip, tooltip.background", {{"background-color", css(kRaisedHigh)},
                                         {"border", std::string("1px solid ") + css(kHairline)},
                                         {"border-radius", s.len(6)},
                                         {"padding", s.len2(4, 8)}});
  s.rule("tooltip label", {{"font-size", s.len(12)}, {"color", css(kText)}});
}

// The plain button comes first, then its states, then the kinds. A kind such as button.flat weighs
// the same as button:disabled, so the kind's colour wins by coming later. That is why the filled,
// text and icon kinds have :disabled rules of their own.
void buttons(Sheet& s) {
  // Minimum 64 x 36 including the 8 / 14 padding; no ripple, no gradients, no shadows.
  s.rule("button", {{"font-size", s.len(13)},
                    {"font-weight", "600"},
                    {"font-feature-settings", "\"\""},
                    {"border-radius", s.len(6)},
                    {"border", "none"},
                    {"padding", s.len2(8, 14)},
                    {"min-height", s.len(20)},
                    {"min-width", s.len(36)},
                    {"background-image", "none"},
                    {"background-color", css(kRaisedHigh)},
                    {"box-shadow", "none"},
                    {"text-shadow", "none"},
                    {"-gtk-icon-shadow", "none"},
                    {"color", css(kText)}});
  // The tint is an image laid over the fill, so this one rule lightens accent, danger and
  // transparent buttons alike without replacing their background-color.
  s.rule("button:hover", {{"background-image", "image(" + css(kHover) + ")"}});
  s.rule("button:disabled", {{"color", css(kMuted)}});
  s.rule(std::string("button.") + buttonkind::kFilled + ", button.suggested-action",
         {{"background-color", css(kAccent)}, {"color", css(kWhite)}});
  s.rule(std::string("button.") + buttonkind::kFilled + ":disabled, button.suggested-action:disabled",
         {{"background-color", css(kRaisedHigh)}, {"color", css(kMuted)}});
  s.rule(std::string("button.") + buttonkind::kDanger + ", button.destructive-action",
         {{"background-color", css(kDanger)}, {"color", css(kWhite)}});
  s.rule(std::string("button.") + buttonkind::kOutlined,
         {{"background-color", "transparent"}, {"border", std::string("1px solid ") + css(kOutlineBorder)},
          {"color", css(kText)}});
  s.rule(std::string("button.") + buttonkind::kText + ", button.flat",
         {{"background-color", "transparent"}, {"color", css(kAccentLight)}});
  s.rule(std::string("button.") + buttonkind::kText + ":disabled, button.flat:disabled", {{"color", css(kMuted)}});
  // Zero padding and minimum size undo the dimensions of the plain button, so the content decides
  // how small an icon button can be.
  s.rule(std::string("button.") + buttonkind::kIconButton,
         {{"background-color", "transparent"}, {"color", css(kMuted)}, {"padding", "0"}, {"min-width", "0"},
          {"min-height", "0"}});
  s.rule(std::string("button.") + buttonkind::kIconButton + ":hover", {{"background-image", "image(" + css(kHover) + ")"}});
  // Equal in weight to the hover rule above, so when both hold the focus tint shows in place of
  // the hover tint, not on top of it.
  s.rule(std::string("button.") + buttonkind::kIconButton + ":focus", {{"background-image", "image(" + css(kFocus) + ")"}});
  // Icon buttons at rest are already kMuted, so the disabled state has to go fainter: the alpha
  // drops from 255 to 128.
  s.rule(std::string("button.") + buttonkind::kIconButton + ":disabled", {{"color", css(withOpacity(kMuted, 0.5))}});
}

// With min-height at 0, the height comes from the text, the 10 above and below it and the border.
void fields(Sheet& s) {
  s.rule("entry, textview.field", {{"background-color", css(kBase)},
                                   {"background-image", "none"},
                                   {"color", css(kText)},
                                   {"border", std::string("1px solid ") + css(kHairline)},
                                   {"border-radius", s.len(6)},
                                   {"padding", s.len2(10, 12)},
                                   {"box-shadow", "none"},
                                   {"min-height", "0"}});
  s.rule("entry:focus", {{"border-color", css(kAccent)}});
  // A class and a state together outweigh the single state in entry:focus, so an entry in error
  // stays red while it has focus.
  s.rule("entry.error, entry.error:focus", {{"border-color", css(kDanger)}});
  s.rule("entry image", {{"color", css(kMuted)}});
  s.rule("entry placeholder, entry .dim-label", {{"color", css(kMuted)}});
}

void controls(Sheet& s) {
  s.rule("scrollbar, scrollbar trough", {{"background-color", "transparent"}, {"border", "none"}});
  // With the margin of 2 on each side, the slider of 6 takes up a strip 10 wide at scale 1.
  s.rule("scrollbar slider", {{"min-width", s.len(6)},
                              {"min-height", s.len(6)},
                              {"border-radius", s.len(2)},
                              {"border", "none"},
                              {"margin", s.len(2)},
                              {"background-color", css(kScrollThumb)}});
  s.rule("scrollbar slider:hover, scrollbar slider:active", {{"background-color", css(kScrollThumbActive)}});
  // The scale of 1 keeps this stroke at 1.5px whatever the UI scale, like the 1px borders
  // elsewhere, while the corner radius does grow.
  s.rule("check", {{"background-color", "transparent"}, {"background-image", "none"},
                   {"border", cssLength(1.5, 1) + " solid " + css(kMuted)}, {"border-radius", s.len(2)},
                   {"color", css(kWhite)}, {"box-shadow", "none"}});
  s.rule("check:checked", {{"background-color", css(kAccent)}, {"border-color", css(kAccent)}});
  s.rule("radio", {{"background-image", "none"}, {"background-color", "transparent"},
                   {"border", cssLength(1.5, 1) + " solid " + css(kMuted)}, {"color", css(kMuted)}, {"box-shadow", "none"}});
  s.rule("radio:checked", {{"background-color", css(kAccent)}, {"border-color", css(kAccent)}, {"color", css(kWhite)}});
  // No offset and no blur, only spread: a ring 4 wide around the control that takes no room in the
  // layout.
  s.rule("check:hover, radio:hover", {{"box-shadow", "0 0 0 " + s.len(4) + " " + css(kHover)}});
  s.rule("switch", {{"background-color", css(kRaisedHigh)}, {"background-image", "none"}, {"border", "none"},
                    {"box-shadow", "none"}});
  s.rule("switch:checked", {{"background-color", css(kAccent)}});
  s.rule("switch slider", {{"background-color", css(kWhite)}, {"background-image", "none"}, {"border", "none"},
                           {"box-shadow", "none"}});
  s.rule("notebook, notebook header, notebook stack", {{"background-color", "transparent"}, {"border", "none"}});
  // An inset shadow draws a line along the bottom edge without adding to the header's height; the
  // checked tab marks itself with a 2px accent line in the same way.
  s.rule("notebook header", {{"box-shadow", "inset 0 -1px " + css(kHairline)}});
  s.rule("notebook tab", {{"color", css(kMuted)}, {"border", "none"}});
  s.rule("notebook tab:hover", {{"background-color", css(kHover)}});
  s.rule("notebook tab:checked", {{"color", css(kText)}, {"box-shadow", "inset 0 -2px " + css(kAccent)}});
  s.rule("progressbar progress", {{"background-color", css(kAccent)}, {"background-image", "none"}, {"border", "none"}});
  s.rule("progressbar trough", {{"background-color", css(kRaisedHigh)}, {"background-image", "none"}, {"border", "none"}});
  s.rule("list, listbox", {{"background-color", "transparent"}});
  s.rule("row", {{"border-radius", s.len(6)}, {"color", css(kText)}});
  s.rule("row:hover", {{"background-color", css(kHover)}});
  // Follows row:hover at equal weight, so a selected row keeps its fill under the pointer.
  s.rule("row:selected", {{"background-color", css(kRaisedHigh)}, {"color", css(kText)}});
  s.rule("headerbar, .top-bar", {{"background-color", css(kPanel)}, {"background-image", "none"},
                                  {"color", css(kText)}, {"box-shadow", "none"}, {"border", "none"}});
}

}  // namespace

std::string buildStylesheet(double scale) {
  Sheet s(scale);
  textStyles(s);
  surfaces(s);
  buttons(s);
  fields(s);
  controls(s);
  // Later text wins ties. The rule for .field-frame textview, with padding 10 and 0, weighs the
  // same as textview.field in fields, with 10 and 12, so a view matching both loses its side
  // padding because the controls come second. All parts get the same scale, which keeps their
  // lengths in step.
  return s.text() + buildControlsStylesheet(scale) + controlStyles(scale);
}

}  // namespace tolvek
