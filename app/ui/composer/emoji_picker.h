// The emoji picker: a 340 by 380 panel with a search field over one scrolling list of sections
// (the room's emotes, the recent emoji, every catalogue category; or the matches of a query),
// and the host that opens it beside its anchor over the window and closes it with the choice.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chat/emoji_picker_state.h"
#include "ui/composer/emoji_grid.h"

namespace tolvek {

class AppLocalizations;

class EmojiPickerPanel : public Gtk::Box {
 public:
  // images gives the emotes' pictures (an empty function draws none).
  EmojiPickerPanel(std::vector<std::string> recent, EmotePack emotes, std::function<void(EmojiPick)> onPick,
                   EmoteImageSource images = {});

  Gtk::Entry& searchField() { return search_; }
  const EmojiPickerState& state() const { return state_; }
  // The grids shown now, in order.
  std::vector<EmojiGrid*> grids();
  // Scrolls the list so that the section with this title is at the top (false when absent).
  bool scrollToSection(const std::string& title);

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void rebuild();
  const AppLocalizations& l10n() const;

  EmojiPickerState state_;
  std::function<void(EmojiPick)> onPick_;
  EmoteImageSource images_;
  Gtk::Overlay searchBox_;
  Gtk::Entry search_;
  Gtk::Label hint_;  // GTK hides an entry's placeholder while it has the focus; this one stays
  Gtk::ScrolledWindow scroll_;
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label empty_;
};

// The anchor is the opener's rectangle in window pixels (as the window is drawn, before the UI
// scale is taken out). done gets the pick, or none when the user clicked outside or pressed
// Escape. The picker lives in the window's overlay layer; false when opener is in none.
bool showEmojiPickerFull(Gtk::Widget& opener, PickerRect anchor, std::vector<std::string> recent,
                         std::function<void(std::optional<EmojiPick>)> done, EmotePack emotes = EmotePack::empty(),
                         EmoteImageSource images = {});
// The same without emotes, for reactions: done gets the glyph or none.
bool showEmojiPicker(Gtk::Widget& opener, PickerRect anchor, std::vector<std::string> recent,
                     std::function<void(std::optional<std::string>)> done);
// The rectangle of widget in its toplevel's coordinates (window pixels).
PickerRect anchorOf(Gtk::Widget& widget);

}  // namespace tolvek
