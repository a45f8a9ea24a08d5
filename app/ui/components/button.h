// AppButton: the kit's one text button, a label with an optional leading icon in one of seven
// kinds. Enabled exactly while it has an action; it has no busy state of its own (a screen that
// works gives it a progress label such as "Enviando..." and no action until the work ends).
//
//   auto* save = Gtk::manage(new AppButton(tr("Salvar", "Save"), [this] { save(); }));
//   auto* cancel = Gtk::manage(new AppButton(tr("Cancelar", "Cancel"), close, ButtonKind::text));
//   save->setAction({});  // disabled while the request runs
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvek {

class Icon;

// Dialogs: Cancel is `text`, the confirming button `primary`, or `danger` when destructive.
enum class ButtonKind { primary, secondary, text, quiet, neutral, danger, dangerOutline };

// The CSS class of a kind ("kind-primary" …); every AppButton also has "app-button".
const char* buttonKindClass(ButtonKind kind);

struct AppButtonOptions {
  std::optional<char32_t> icon{};  // a code point of the icon table, shown before the label
  bool compact = false;            // the small variant for buttons inside rows (26 high)
  bool header = false;             // the variant of 52-high panel headers (34 high)
};

class AppButton : public Gtk::Button {
 public:
  using Options = AppButtonOptions;

  AppButton(const std::string& label, std::function<void()> action, ButtonKind kind = ButtonKind::primary,
            Options options = {});
  ~AppButton() override;

  // Owners change these as their state changes; an empty action disables the button.
  void setLabel(const std::string& label);
  void setAction(std::function<void()> action);
  void setKind(ButtonKind kind);

  std::string label() const { return label_.get_text(); }
  ButtonKind kind() const { return kind_; }
  bool enabled() const { return bool(action_); }

 private:
  void on_clicked() override;
  void updateCursor();
  void restyle();

  std::function<void()> action_;
  ButtonKind kind_;
  Options options_;
  Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label label_;
  std::unique_ptr<Icon> icon_;
};

}  // namespace tolvek
