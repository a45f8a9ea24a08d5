#include "ui/components/text_prompt.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <memory>

#include "base/text.h"
#include "l10n/l10n_choice.h"
#include "ui/components/button.h"
#include "ui/components/dialog.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

namespace {

// The prompt's field: an entry for one line, a text view for more, behind one small face.
struct PromptField {
  Gtk::Entry* entry = nullptr;
  Gtk::TextView* view = nullptr;
  Gtk::Widget* widget = nullptr;  // what the dialog shows
  Gtk::Widget* focus = nullptr;   // what takes the keyboard on opening

  std::string text() const {
    if (entry) return entry->get_text();
    return view->get_buffer()->get_text();
  }
};

PromptField makeField(const TextPromptOptions& o) {
  PromptField f;
  if (o.maxLines <= 1) {
    f.entry = Gtk::manage(new Gtk::Entry);
    f.entry->set_text(o.initial);
    if (o.hint) f.entry->set_placeholder_text(*o.hint);
    if (o.maxLength) f.entry->set_max_length(*o.maxLength);
    f.entry->set_input_hints(Gtk::INPUT_HINT_NONE);
    f.entry->set_visibility(true);
    f.entry->set_hexpand(true);
    f.widget = f.focus = f.entry;
  } else {
    f.view = Gtk::manage(new Gtk::TextView);
    f.view->get_style_context()->add_class("field");
    f.view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    f.view->set_accepts_tab(false);
    f.view->get_buffer()->set_text(o.initial);
    auto* scroll = Gtk::manage(new Gtk::ScrolledWindow);
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll->add(*f.view);
    scroll->get_style_context()->add_class("prompt-multiline");
    // Between minLines and maxLines of body text (20 px a line, plus the field's padding).
    const int minLines = std::max(1, o.minLines), maxLines = std::max(minLines, o.maxLines);
    followUiScale(*scroll, [scroll, minLines, maxLines] {
      scroll->set_min_content_height(px(20 * minLines + 20));
      scroll->set_max_content_height(px(20 * maxLines + 20));
      scroll->set_propagate_natural_height(true);
    });
    if (o.maxLength) {
      // The limit holds for typed and pasted text alike.
      const int limit = *o.maxLength;
      Glib::RefPtr<Gtk::TextBuffer> buffer = f.view->get_buffer();
      // Cut after the insertion has finished; the buffer's iterators must not change under it.
      Gtk::TextBuffer* raw = buffer.get();
      buffer->signal_changed().connect([raw, limit] {
        if (int(raw->get_char_count()) <= limit) return;
        raw->reference();
        Glib::RefPtr<Gtk::TextBuffer> keep(raw);  // until the cut has run
        Glib::signal_idle().connect_once([keep, limit] {
          if (int(keep->get_char_count()) > limit) keep->erase(keep->get_iter_at_offset(limit), keep->end());
        });
      });
    }
    f.widget = scroll;
    f.focus = f.view;
  }
  f.widget->set_name("prompt-field");
  return f;
}

}  // namespace

Task<std::optional<std::string>> showTextPrompt(Gtk::Widget& opener, std::string title, TextPromptOptions o) {
  const auto rules = std::make_shared<TextPromptRules>(o.canSubmit, o.maxLines);
  Gtk::Widget* focusOnOpen = nullptr;
  std::function<Gtk::Widget*(DialogCloser<std::string>)> build = [&](DialogCloser<std::string> close) -> Gtk::Widget* {
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    column->set_name("prompt-content");
    if (o.body) {
      auto* body = Gtk::manage(new Gtk::Label(*o.body));
      body->set_name("prompt-body");
      body->set_xalign(0);
      body->set_line_wrap(true);
      body->set_max_width_chars(1);
      followUiScale(*body, [body] { body->set_margin_bottom(px(10)); });
      column->pack_start(*body, false, false);
    }
    const PromptField field = makeField(o);
    focusOnOpen = field.focus;
    column->pack_start(*field.widget, false, false);
    auto* below = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    auto* error = Gtk::manage(new Gtk::Label);
    error->set_name("prompt-error");
    error->get_style_context()->add_class(textstyle::kFieldError);
    error->set_xalign(0);
    error->set_line_wrap(true);
    error->set_max_width_chars(1);
    error->set_no_show_all(true);
    auto* counter = Gtk::manage(new Gtk::Label);
    counter->set_name("prompt-counter");
    counter->get_style_context()->add_class(textstyle::kFieldHelper);
    counter->set_no_show_all(true);
    below->pack_start(*error, true, true);
    below->pack_end(*counter, false, false);
    followUiScale(*below, [below] {
      below->set_margin_top(px(4));
      below->set_spacing(px(8));
    });
    column->pack_start(*below, false, false);

    auto* cancel = Gtk::manage(new AppButton(tr("Cancelar", "Cancel"), [close] { close.dismiss(); }, ButtonKind::text));
    cancel->set_name("prompt-cancel");
    auto* submit = Gtk::manage(new AppButton(o.action ? *o.action : tr("Salvar", "Save"), {},
                                             o.danger ? ButtonKind::danger : ButtonKind::primary));
    submit->set_name("prompt-submit");
    auto trySubmit = [rules, close, field] {
      if (auto text = rules->submit(field.text())) close(*text);
    };
    // The error line, the counter and the button follow every change of the text.
    auto refresh = [rules, field, error, counter, submit, trySubmit, errorFn = o.error, maxLength = o.maxLength,
                    showCounter = o.showCounter] {
      const std::string text = field.text();
      std::optional<std::string> message = errorFn ? errorFn(L10n::current(), text) : std::nullopt;
      error->set_text(message.value_or(""));
      error->set_visible(message.has_value());
      if (field.entry) field.entry->get_style_context()->remove_class("error");
      if (message && field.entry) field.entry->get_style_context()->add_class("error");
      if (maxLength && showCounter) {
        counter->set_text(std::to_string(codePoints(text).size()) + "/" + std::to_string(*maxLength));
        counter->show();
      } else {
        counter->hide();
      }
      submit->setAction(rules->canSubmit(text) ? std::function<void()>(trySubmit) : std::function<void()>());
    };
    if (field.entry) {
      field.entry->signal_changed().connect(refresh);
      // Enter in a single-line prompt submits (when the rule allows it; else nothing happens).
      field.entry->signal_activate().connect(trySubmit);
    } else {
      field.view->get_buffer()->signal_changed().connect(refresh);
    }
    refresh();
    auto* dialog = Gtk::manage(new AppDialog(title, column, {cancel, submit}, {.width = o.width}));
    dialog->set_name("text-prompt");
    return dialog;
  };
  auto answer = showDialog<std::string>(opener, std::move(build), {.name = "prompt"});
  if (!answer.done() && focusOnOpen) focusOnOpen->grab_focus();
  co_return co_await answer;
}

}  // namespace tolvek
