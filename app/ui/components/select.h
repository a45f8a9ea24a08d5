// AppSelect: a drop-down choice over SelectOptions. The box shows the current option's label
// (muted when none matches, when it is marked muted, or when there are no options) and a chevron;
// a click, Enter or Space opens the app menu with one radio entry per option. The owner keeps the
// value: choosing calls onChanged, and the box changes when the owner sets the new value.
#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvek {

template <typename T>
struct SelectOption {
  T value;
  std::string label{};
  bool muted = false;
};

// The display side, over labels and indices.
class SelectBox : public Gtk::EventBox {
 public:
  SelectBox();
  // The labels in order, the current index (none: no option matches), which entries are checked,
  // and whether the current label shows muted.
  void show(std::vector<std::string> labels, std::optional<size_t> current, std::vector<bool> checked, bool muted);
  // Opens the menu of choices (what a click does).
  void open();
  sigc::signal<void(size_t)>& chosen() { return chosen_; }
  const Gtk::Label& label() const { return label_; }

 private:
  bool on_button_release_event(GdkEventButton* e) override;
  bool on_key_press_event(GdkEventKey* e) override;
  bool on_enter_notify_event(GdkEventCrossing* e) override;
  bool on_leave_notify_event(GdkEventCrossing* e) override;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label label_;
  std::vector<std::string> labels_;
  std::vector<bool> checked_;
  sigc::signal<void(size_t)> chosen_;
};

template <typename T>
class AppSelect : public SelectBox {
 public:
  AppSelect(T value, std::vector<SelectOption<T>> options, std::function<void(const T&)> onChanged)
      : onChanged_(std::move(onChanged)) {
    chosen().connect([this](size_t i) {
      if (i < options_.size() && onChanged_) onChanged_(options_[i].value);
    });
    set(std::move(value), std::move(options));
  }
  // The owner passes the value (and options) again after a change.
  void set(T value, std::vector<SelectOption<T>> options) {
    value_ = std::move(value);
    options_ = std::move(options);
    std::vector<std::string> labels;
    std::vector<bool> checked;
    for (const auto& o : options_) {
      labels.push_back(o.label);
      checked.push_back(o.value == value_);
    }
    const auto current = currentIndex();
    show(std::move(labels), current, std::move(checked), !current || options_[*current].muted);
  }
  void setValue(T value) { set(std::move(value), options_); }
  const T& value() const { return value_; }
  // The first option whose value equals the select's value.
  std::optional<size_t> currentIndex() const {
    for (size_t i = 0; i < options_.size(); ++i)
      if (options_[i].value == value_) return i;
    return std::nullopt;
  }

 private:
  T value_;
  std::vector<SelectOption<T>> options_;
  std::function<void(const T&)> onChanged_;
};

}  // namespace tolvek
