/*
 * Assembles the prompt in a build callback handed to showDialog, then awaits the dialog's answer.
 * Two shared closures tie the parts together: one refreshes the error and the confirming button
 * after each edit, the other submits for both the button and Enter. Cancel goes round them and
 * dismisses the dialog through its closer.
 */
#include "ui/components/text_prompt.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <memory>

#include "l10n/l10n_choice.h"
#include "ui/components/button.h"
#include "ui/components/dialog.h"
#include "ui/components/text_field.h"
#include "ui/components/ui_scale.h"

namespace tolvek {

Task<std::optional<std::string>> showTextPrompt(Gtk::Widget& opener, std::string title, TextPromptOptions o) {
  // Shared because the closures that use the rules outlive the build call.
  const auto rules = std::make_shared<TextPromptRules>(o.canSubmit, o.maxLines);
  Gtk::Widget* focusOnOpen = nullptr;
  // Capturing by reference works because the options, title and focus pointer live in the
  // coroutine's frame, which lasts until the answer has arrived.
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
    // The kit's text field; its error line and counter follow every change of the text.
    auto refresh = std::make_shared<std::function<void()>>();
    // Both holders start empty because the field's callbacks need them before the field and button
    // exist. They are filled further down; calling one earlier would throw, which does not happen
    // as the field stays silent about its initial text.
    auto trySubmit = std::make_shared<std::function<void()>>();
    AppTextFieldOptions fo;
    fo.text = o.initial;
    fo.hint = o.hint.value_or("");
    fo.maxLength = o.maxLength;
    fo.showCounter = o.maxLength.has_value() && o.showCounter;
    fo.minLines = o.minLines;
    // Zero or a negative count is treated as one line.
    fo.maxLines = std::max(1, o.maxLines);
    fo.hints = Gtk::INPUT_HINT_NONE;
    fo.onChanged = [refresh](const std::string&) { (*refresh)(); };
    // Enter in a single-line prompt submits (when the rule allows it; else nothing happens).
    fo.onSubmitted = [trySubmit](const std::string&) { (*trySubmit)(); };
    auto* field = Gtk::manage(new AppTextField(std::move(fo)));
    field->set_name("prompt-text-field");
    field->editable().set_name("prompt-field");
    focusOnOpen = &field->editable();
    column->pack_start(*field, false, false);

    auto* cancel = Gtk::manage(new AppButton(tr("Cancelar", "Cancel"), [close] { close.dismiss(); }, ButtonKind::text));
    cancel->set_name("prompt-cancel");
    // Created without an action; the first refresh decides whether it gets one.
    auto* submit = Gtk::manage(new AppButton(o.action ? *o.action : tr("Salvar", "Save"), {},
                                             o.danger ? ButtonKind::danger : ButtonKind::primary));
    submit->set_name("prompt-submit");
    *trySubmit = [rules, close, field] {
      // The rules return no text when they refuse it, and the dialog then stays open.
      if (auto text = rules->submit(field->text())) close(*text);
    };
    *refresh = [rules, field, submit, trySubmit, errorFn = o.error] {
      const std::string text = field->text();
      const std::optional<std::string> message = errorFn ? errorFn(L10n::current(), text) : std::nullopt;
      field->setError(message.value_or(""));
      // The action is present only while the rule accepts the text, so each edit can switch the
      // button on or off.
      submit->setAction(rules->canSubmit(text) ? std::function<void()>([trySubmit] { (*trySubmit)(); })
                                               : std::function<void()>());
    };
    (*refresh)();
    auto* dialog = Gtk::manage(new AppDialog(title, column, {cancel, submit}, {.width = o.width}));
    dialog->set_name("text-prompt");
    return dialog;
  };
  auto answer = showDialog<std::string>(opener, std::move(build), {.name = "prompt"});
  // The pointer is set while the dialog is being built. If the answer is already there, the field
  // may be gone, so it is left alone.
  if (!answer.done() && focusOnOpen) focusOnOpen->grab_focus();
  co_return co_await answer;
}

}  // namespace tolvek
