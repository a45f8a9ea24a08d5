// The release notes dialog: the newest shown version with its sections, further shown versions
// under their own headings, and on request every other version as a row that opens. The updates
// page opens it without versions (the newest of the notes); "Entendi" / "Got it" closes it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/life_guard.h"
#include "base/task.h"
#include "changelog/changelog.h"

namespace tolvek {

// One version's sections in the language given ("pt" shows the Portuguese texts).
class WhatsNewSections : public Gtk::Box {
 public:
  WhatsNewSections(const ChangelogEntry& entry, const std::string& language);
};

// What joins an item's title to its body: " " after a title ending in ".", "!" or "?", else ": ".
std::string changeTitleJoin(std::string_view title);

class WhatsNewDialog : public Gtk::Box {
 public:
  WhatsNewDialog(Changelog changelog, std::optional<std::vector<std::string>> versions, std::function<void()> close);
  ~WhatsNewDialog() override;
  bool loading() const { return loading_; }
  // The versions shown in full, then those of the history (loaded).
  const std::vector<ChangelogEntry>& shown() const { return shown_; }
  const std::vector<ChangelogEntry>& history() const { return history_; }

 private:
  Task<void> load();
  void rebuild();
  void revealHistory();
  void toggle(const std::string& version);
  void scrollTo(std::optional<std::string> version);  // none: the history's start

  Changelog changelog_;
  std::optional<std::vector<std::string>> versions_;
  std::function<void()> close_;
  bool loading_ = true;
  std::string error_;
  std::vector<ChangelogEntry> shown_, history_;
  bool historyShown_ = false;
  std::set<std::string> expanded_;
  Gtk::Box* header_ = nullptr;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box body_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box* footer_ = nullptr;
  std::map<std::string, Gtk::Widget*> historyRows_;
  Gtk::Widget* historyStart_ = nullptr;
  LifeGuard life_;
};

// Opens the dialog over the opener's window (the newest version of the notes when versions is
// none); completes when it closes.
Task<void> showWhatsNewDialog(Gtk::Widget& opener, std::optional<std::vector<std::string>> versions = std::nullopt);

}  // namespace tolvek
