/*
 * Builds a field around either an entry or a text view; exactly one of the two pointers is set,
 * for the life of the object, and the other methods branch on it. Inserted text first meets
 * filterInsert, which decides what stays, and then changed(), which updates the counter and hint
 * and tells the owner. setText takes the same route with a flag raised that silences the owner's
 * callback. The labels opt out of show_all, so their visibility follows their content alone.
 */
#include "ui/components/text_field.h"

#include <gtkmm/scrolledwindow.h>

#include "ui/components/icon.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

namespace {

// Shared set-up of the error and help labels: up to four wrapped lines, then an ellipsis.
void underLabel(Gtk::Label& label, const char* cssClass) {
  label.set_xalign(0);
  label.set_line_wrap(true);
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label.set_lines(4);
  label.set_ellipsize(Pango::ELLIPSIZE_END);
  // Wraps within the field's width instead of widening it.
  label.set_max_width_chars(1);
  label.get_style_context()->add_class(cssClass);
  // A show_all on some parent would otherwise reveal the label while it is empty.
  label.set_no_show_all(true);
}

}  // namespace

AppTextField::AppTextField(AppTextFieldOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), options_(std::move(options)) {
  get_style_context()->add_class("app-text-field");
  set_spacing(px(4));
  frame_.get_style_context()->add_class("field-frame");
  pack_start(frame_, false, false);

  if (options_.leading) {
    auto* space = Gtk::manage(new Gtk::Box);
    space->set_size_request(px(36), px(36));
    space->set_center_widget(*options_.leading);
    frame_.pack_start(*space, false, false);
  } else if (options_.leadingIcon) {
    auto* icon = Gtk::manage(new Icon(*options_.leadingIcon, options_.iconSize, palette::kMuted));
    // The slot grows with the icon: the default size of 16 gives a width of 34 before scaling. The
    // height of -1 leaves it to the layout.
    icon->set_size_request(px(2 * options_.iconSize + 2), -1);
    frame_.pack_start(*icon, false, false);
    frame_.get_style_context()->add_class("with-leading");
  }
  if (!options_.prefix.empty()) {
    auto* prefix = Gtk::manage(new Gtk::Label(options_.prefix));
    prefix->get_style_context()->add_class(textstyle::kMuted);
    frame_.pack_start(*prefix, false, false);
  }

  // An obscured field ignores maxLines, because only the entry can mask its characters.
  const bool oneLine = options_.obscured || options_.maxLines <= 1;
  if (oneLine) {
    entry_ = Gtk::manage(new Gtk::Entry);
    entry_->set_visibility(!options_.obscured);
    if (options_.obscured) entry_->set_invisible_char(U'•');
    entry_->set_input_purpose(options_.obscured ? Gtk::INPUT_PURPOSE_PASSWORD : options_.purpose);
    entry_->set_input_hints(options_.hints);
    entry_->set_hexpand(true);
    // Set before the signals are connected, so the initial text neither calls onChanged nor passes
    // through the accept filter.
    entry_->set_text(options_.text);
    entry_->get_accessible()->set_name(options_.hint);
    // The entry enforces the limit itself and also cuts a longer initial text. That is why
    // filterInsert works out the room left only for the text view.
    if (options_.maxLength) entry_->set_max_length(*options_.maxLength);
    entry_->signal_changed().connect([this] { changed(); });
    entry_->signal_activate().connect([this] {
      if (options_.onSubmitted) options_.onSubmitted(text());
    });
    // The final false connects this ahead of the default handler, while the insertion can still be
    // replaced. If nothing is dropped, the handler returns and GTK inserts the text as usual.
    entry_->signal_insert_text().connect(
        [this](const Glib::ustring& text, int* position) {
          Glib::ustring kept;
          if (!filterInsert(text, kept)) return;
          entry_->signal_insert_text().emission_stop();
          if (!kept.empty()) {
            // Going straight to the buffer avoids emitting the entry's insert-text signal again,
            // so this handler is not re-entered. The position must then move past the new text:
            // with a digits-only filter, "a1b2" pasted at 3 inserts "12" and ends at 5.
            entry_->get_buffer()->insert_text(guint(*position), kept);
            *position += int(kept.size());
          }
        },
        false);
    textArea_.add(*entry_);
    // The entry's text sits 10 above and below, none at the sides: the hint sits centred on it.
    hint_.set_valign(Gtk::ALIGN_CENTER);
    frame_.pack_start(textArea_, true, true);
    entry_->signal_focus_in_event().connect([this](GdkEventFocus*) {
      // The focus belongs to the entry but the look to the frame, so the state is mirrored as a
      // class. Returning false lets GTK's own focus handling go on.
      frame_.get_style_context()->add_class("focused");
      return false;
    });
    entry_->signal_focus_out_event().connect([this](GdkEventFocus*) {
      frame_.get_style_context()->remove_class("focused");
      return false;
    });
  } else {
    view_ = Gtk::manage(new Gtk::TextView);
    view_->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    view_->set_input_purpose(options_.purpose);
    view_->set_input_hints(options_.hints);
    // Tab moves on to the next widget instead of being typed.
    view_->set_accepts_tab(false);
    view_->get_buffer()->set_text(options_.text);
    view_->get_accessible()->set_name(options_.hint);
    view_->get_style_context()->add_class("field-text");
    view_->get_buffer()->signal_changed().connect([this] { changed(); });
    view_->get_buffer()->signal_insert().connect(
        [this](const Gtk::TextBuffer::iterator& pos, const Glib::ustring& text, int) {
          Glib::ustring kept;
          if (!filterInsert(text, kept)) return;
          auto buffer = view_->get_buffer();
          // The refused insertion is stopped and the kept text inserted in its place. That emits
          // the signal a second time, but the nested pass finds nothing left to drop and lets the
          // default handler insert it.
          g_signal_stop_emission_by_name(buffer->gobj(), "insert-text");
          if (!kept.empty()) {
            auto at = pos;
            buffer->insert(at, kept);
          }
        },
        false);
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow);
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    const int lineHeight = px(20);
    // With minLines 2 and maxLines 5 at scale 1 the field is 40 high at first, grows with its text
    // up to 100, and scrolls after that.
    scroller->set_min_content_height(lineHeight * options_.minLines.value_or(1));
    scroller->set_max_content_height(lineHeight * options_.maxLines);
    scroller->set_propagate_natural_height(true);
    scroller->add(*view_);
    scroller->set_hexpand(true);
    textArea_.add(*scroller);
    // On the first line: the text view keeps 10 above its text.
    hint_.set_valign(Gtk::ALIGN_START);
    hint_.set_margin_top(px(10));
    frame_.pack_start(textArea_, true, true);
    view_->signal_focus_in_event().connect([this](GdkEventFocus*) {
      frame_.get_style_context()->add_class("focused");
      return false;
    });
    view_->signal_focus_out_event().connect([this](GdkEventFocus*) {
      frame_.get_style_context()->remove_class("focused");
      return false;
    });
  }

  hint_.set_text(options_.hint);
  hint_.set_halign(Gtk::ALIGN_START);
  hint_.set_xalign(0);
  hint_.set_ellipsize(Pango::ELLIPSIZE_END);
  hint_.get_style_context()->add_class(textstyle::kFieldHint);
  // Only refreshHint decides whether the hint shows; show_all must not bring it back over typed
  // text.
  hint_.set_no_show_all(true);
  textArea_.add_overlay(hint_);
  // Clicks and the pointer go through to the text below.
  textArea_.set_overlay_pass_through(hint_, true);
  textArea_.set_hexpand(true);
  refreshHint();

  if (options_.trailing) {
    auto* space = Gtk::manage(new Gtk::Box);
    space->set_size_request(px(2 * options_.iconSize + 2), -1);
    space->set_center_widget(*options_.trailing);
    frame_.pack_end(*space, false, false);
  }

  underLabel(errorLabel_, textstyle::kFieldError);
  underLabel(helpLabel_, textstyle::kFieldHelper);
  counter_.set_xalign(1);
  counter_.get_style_context()->add_class("field-counter");
  counter_.set_no_show_all(true);
  pack_start(errorLabel_, false, false);
  pack_start(helpLabel_, false, false);
  pack_start(counter_, false, false);
  // The initial values go through the same setters as later changes, so labels, frame class and
  // sensitivity start out consistent.
  setError(options_.error);
  setHelp(options_.help);
  refreshCounter();
  setEnabled(options_.enabled);
  // Focus waits for an idle turn, after mapping has finished, and is asked for again on each later
  // map.
  if (options_.autofocus)
    signal_map().connect([this] { Glib::signal_idle().connect_once([this] { focus(); }); });
}

Gtk::Widget& AppTextField::editable() { return entry_ ? static_cast<Gtk::Widget&>(*entry_) : *view_; }

std::string AppTextField::text() const {
  return entry_ ? std::string(entry_->get_text()) : std::string(view_->get_buffer()->get_text());
}

void AppTextField::setText(const std::string& text) {
  // Setting the text fires the change signals before the call returns, so the flag need only cover
  // these lines.
  settingText_ = true;
  if (entry_) entry_->set_text(text);
  else view_->get_buffer()->set_text(text);
  settingText_ = false;
  refreshCounter();
  refreshHint();
}

void AppTextField::setError(const std::string& error) {
  error_ = error;
  errorLabel_.set_text(error);
  errorLabel_.set_visible(!error.empty());
  if (error.empty()) frame_.get_style_context()->remove_class("error");
  else frame_.get_style_context()->add_class("error");
}

void AppTextField::setHelp(const std::string& help) {
  helpLabel_.set_text(help);
  helpLabel_.set_visible(!help.empty());
}

void AppTextField::setEnabled(bool enabled) {
  editable().set_sensitive(enabled);
  frame_.set_sensitive(enabled);
}

void AppTextField::focus() {
  // A plain grab_focus selects an entry's whole text, and the next key typed would replace it.
  if (entry_) entry_->grab_focus_without_selecting();
  else view_->grab_focus();
}

// True means something was dropped and the caller must insert the kept text itself; false means
// the original insertion can go ahead and kept is to be ignored. A room of -1 stands for no limit,
// 0 for a full field.
bool AppTextField::filterInsert(const Glib::ustring& text, Glib::ustring& kept) const {
  int room = -1;
  // With a limit of 10 and 8 characters present, pasting "abcd" has room for 2, keeps "ab" and
  // drops "cd". The clamp matters when the text is already over the limit: a negative room would
  // read as no limit.
  if (options_.maxLength && view_) room = std::max(0, *options_.maxLength - view_->get_buffer()->get_char_count());
  if (!options_.accept && room < 0) return false;
  bool dropped = false;
  for (gunichar c : text) {
    // A character refused by the filter uses up no room, so later ones can still fit.
    if ((options_.accept && !options_.accept(c)) || room == 0) {
      dropped = true;
      continue;
    }
    kept += c;
    if (room > 0) --room;
  }
  return dropped;
}

void AppTextField::changed() {
  refreshCounter();
  refreshHint();
  if (!settingText_ && options_.onChanged) options_.onChanged(text());
}

void AppTextField::refreshCounter() {
  const bool show = options_.maxLength && options_.showCounter;
  counter_.set_visible(show);
  if (!show) {
    counter_.set_text("");
    return;
  }
  // Counts characters, not bytes: "ação" is 4, though it takes 6 bytes in UTF-8.
  const long length = entry_ ? long(entry_->get_text_length()) : long(view_->get_buffer()->get_char_count());
  counter_.set_text(std::to_string(length) + "/" + std::to_string(*options_.maxLength));
}

void AppTextField::refreshHint() {
  const bool empty = entry_ ? entry_->get_text_length() == 0 : view_->get_buffer()->get_char_count() == 0;
  hint_.set_visible(empty && !options_.hint.empty());
}

// Designated initializers must follow the order in which the options struct declares its members.
// maxLines is left at 1, which makes this an entry.
SearchField::SearchField(Options options)
    : AppTextField({.hint = std::move(options.hint),
                    .leadingIcon = icon::kSearch,
                    .iconSize = 16,
                    .autofocus = options.autofocus,
                    .purpose = Gtk::INPUT_PURPOSE_FREE_FORM,
                    .onChanged = std::move(options.onChanged)}) {
  get_style_context()->add_class("search-field");
}

}  // namespace tolvek
