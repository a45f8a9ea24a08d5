/*
 * Displays a code block from what its model prepares. A call to set passes code and tag to the
 * model, and only when that reports a change does rebuild copy the label, text, colour runs and
 * line numbers into the widgets. A new UI scale runs restyle for margins and sizes and then
 * rebuild, because the font sizes live in the Pango attributes and must be made again.
 */
#include "ui/components/code_block.h"

#include "l10n/l10n_choice.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/stylesheet.h"
#include "ui/theme/theme.h"

#include <gtkmm/cssprovider.h>
#include <glibmm/main.h>
#include <pango/pango.h>

#include <algorithm>

namespace tolvek {
namespace {

constexpr double kCodeSize = 13;
constexpr double kLineHeight = 1.45;
constexpr double kLabelSize = 11;
constexpr uint32_t kMutedRgb = 0x9CA3AE;

// Pango indexes are byte offsets into the UTF-8 text, end excluded. The same attribute is returned
// so that the call can be nested in an insert, which takes ownership of it.
PangoAttribute* ranged(PangoAttribute* a, size_t begin, size_t end) {
  a->start_index = static_cast<guint>(begin);
  a->end_index = static_cast<guint>(end);
  return a;
}

// Pango channels have 16 bits: times 257 maps 0xFF to exactly 0xFFFF, and 0x9C to 0x9C9C.
PangoAttribute* colour(uint32_t rgb) {
  return pango_attr_foreground_new(static_cast<guint16>(((rgb >> 16) & 0xFF) * 257),
                                   static_cast<guint16>(((rgb >> 8) & 0xFF) * 257),
                                   static_cast<guint16>((rgb & 0xFF) * 257));
}

// The code style: the code font at 13 px with its contextual alternates and ligatures, every
// line 1.45 times as high whatever glyphs it holds, so numbers and code lines stay level.
PangoAttrList* codeAttributes() {
  PangoAttrList* list = pango_attr_list_new();
  pango_attr_list_insert(list, pango_attr_family_new(kMonoFamily));
  // Absolute sizes are in Pango units, 1024 to the pixel: a scaled size of 13 px becomes 13312.
  pango_attr_list_insert(list, pango_attr_size_new_absolute(static_cast<int>(pxf(kCodeSize) * PANGO_SCALE)));
  pango_attr_list_insert(list, pango_attr_font_features_new("calt 1, liga 1"));
  pango_attr_list_insert(list, pango_attr_line_height_new(kLineHeight));
  return list;
}

// Consumes the caller's reference: the label holds its own, so the list must not be used after
// this call.
void setAttributes(Gtk::Label& label, PangoAttrList* list) {
  gtk_label_set_attributes(label.gobj(), list);
  pango_attr_list_unref(list);
}

}  // namespace

// kMutedRgb has no alpha byte; the OR makes the icon colour opaque.
CodeBlock::CodeBlock(const std::string& code, std::optional<std::string> language)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), copyIcon_(icon::kCopy, 16, 0xFF000000 | kMutedRgb) {
  set_name("code-block");
  get_style_context()->add_class("code-block");
  set_hexpand(true);

  label_.set_name("code-block-label");
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_single_line_mode(true);
  label_.set_xalign(0);
  label_.set_hexpand(true);
  label_.set_selectable(false);
  copy_.set_name("code-block-copy");
  copy_.get_style_context()->add_class(buttonkind::kIconButton);
  copy_.set_relief(Gtk::RELIEF_NONE);
  copy_.set_tooltip_text(tr("Copiar", "Copy"));
  copy_.add(copyIcon_);
  // Reads the model at click time, so the button copies whatever the last set left there.
  copy_.signal_clicked().connect([this] { copyCode(*this, model_.code()); });
  header_.pack_start(label_, true, true);
  header_.pack_end(copy_, false, false);

  numbers_.set_name("code-block-numbers");
  numbers_.set_selectable(false);
  numbers_.set_justify(Gtk::JUSTIFY_RIGHT);
  numbers_.set_xalign(1);
  // Numbers and code both start at the top; centring either would shift the rows against each
  // other.
  numbers_.set_yalign(0);
  numbers_.set_valign(Gtk::ALIGN_START);
  text_.set_name("code-block-text");
  text_.set_selectable(true);
  // A wrapped line would take two rows but only one number.
  text_.set_line_wrap(false);
  text_.set_xalign(0);
  text_.set_yalign(0);
  text_.set_valign(Gtk::ALIGN_START);
  text_.set_halign(Gtk::ALIGN_START);
  scroll_.set_name("code-block-scroll");
  // Without vertical scrolling the block has to take the full height of its code, hence the
  // propagated natural height.
  scroll_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroll_.set_propagate_natural_height(true);
  scroll_.set_hexpand(true);
  scroll_.add(text_);
  body_.set_valign(Gtk::ALIGN_START);
  body_.pack_start(numbers_, false, false);
  body_.pack_start(scroll_, true, true);

  pack_start(header_, false, false);
  pack_start(body_, false, false);
  followUiScale(*this, [this] {
    restyle();
    rebuild();
  });
  show_all();
  // Comes after show_all, so that a later show_all from a parent cannot reveal a number column
  // that rebuild has hidden.
  numbers_.set_no_show_all(true);
  set(code, std::move(language));
}

void CodeBlock::set(const std::string& code, std::optional<std::string> language) {
  if (model_.prepare(code, language)) rebuild();
}

void CodeBlock::rebuild() {
  label_.set_text(model_.label());
  PangoAttrList* labelAttrs = pango_attr_list_new();
  pango_attr_list_insert(labelAttrs, pango_attr_size_new_absolute(static_cast<int>(pxf(kLabelSize) * PANGO_SCALE)));
  pango_attr_list_insert(labelAttrs, colour(kMutedRgb));
  setAttributes(label_, labelAttrs);

  text_.set_text(model_.displayText());
  PangoAttrList* code = codeAttributes();
  // Each run colours only its own bytes; text outside the runs keeps the label's colour.
  for (const auto& run : model_.runs()) pango_attr_list_insert(code, ranged(colour(run.rgb), run.begin, run.end));
  setAttributes(text_, code);

  if (model_.showsLineNumbers()) {
    numbers_.set_text(model_.lineNumbersText());
    // The same base attributes as the code give both columns equal line heights.
    PangoAttrList* nums = codeAttributes();
    pango_attr_list_insert(nums, colour(kMutedRgb));
    setAttributes(numbers_, nums);
    numbers_.show();
  } else {
    numbers_.hide();
  }
}

void CodeBlock::restyle() {
  styleWidget(*this,
              ".code-block { background-color: #313338; border: 1px solid rgba(255,255,255,0.07); border-radius: " +
                   std::to_string(px(6)) + "px; }");
  header_.set_margin_start(px(12));
  header_.set_margin_end(px(6));
  header_.set_margin_top(px(4));
  copy_.set_size_request(px(24), px(24));
  styleWidget(copy_, "button { min-width: 0; min-height: 0; padding: 0; }");
  body_.set_margin_start(px(12));
  body_.set_margin_end(px(12));
  body_.set_margin_bottom(px(10));
  body_.set_spacing(px(12));
}

void copyCode(Gtk::Widget& context, const std::string& code) {
  spawn("copy code", copyWithToast(context, code, tr("Copiado", "Copied")));
}

}  // namespace tolvek
