// AppKeys: every key combination of the program in one table, so that the places that react to
// a key and the places that must let it pass agree. Keys are X key symbols (the values GDK uses);
// the widgets translate their events into KeyPress.
#pragma once

#include <vector>

namespace tolvek {

// Key symbols the table names.
namespace keysym {
inline constexpr unsigned kTab = 0xff09, kLeftTab = 0xfe20, kReturn = 0xff0d, kKpEnter = 0xff8d;
inline constexpr unsigned kLeft = 0xff51, kUp = 0xff52, kRight = 0xff53, kDown = 0xff54;
inline constexpr unsigned kDelete = 0xffff, kInsert = 0xff63, kEscape = 0xff1b;
inline constexpr unsigned kPlus = 0x2b, kComma = 0x2c, kMinus = 0x2d, kEqual = 0x3d;
inline constexpr unsigned kKpAdd = 0xffab, kKpSubtract = 0xffad, kKp0 = 0xffb0;
inline constexpr unsigned k0 = 0x30, k1 = 0x31, k9 = 0x39;
inline constexpr unsigned kB = 0x62, kC = 0x63, kE = 0x65, kI = 0x69, kK = 0x6b, kV = 0x76, kX = 0x78, kZ = 0x7a;
}  // namespace keysym

// One key event as the shortcuts see it. keyval is the symbol the event carries, lower-cased;
// baseKeyval the symbol of the same physical key without Shift (Shift+= gives "plus" and
// "equal", Shift+Tab gives ISO_Left_Tab and Tab). Num Lock is not part of it.
struct KeyPress {
  unsigned keyval = 0;
  unsigned baseKeyval = 0;
  bool ctrl = false, shift = false, alt = false, meta = false;
  bool repeat = false;
};

// A single-key activator: the key and the exact state of Control, Shift, Alt and Meta (a modifier
// marked off must not be held), and whether auto-repeats of a held key match too.
struct KeyCombo {
  unsigned key = 0;
  bool ctrl = false, shift = false, alt = false, meta = false;
  bool includeRepeats = true;

  bool accepts(const KeyPress& press) const;
  bool operator==(const KeyCombo&) const = default;
};

using KeyCombos = std::vector<KeyCombo>;

struct AppKeys {
  // Control on, Alt and Meta off. The primary modifier is Control.
  static KeyCombo primary(unsigned key, bool shift = false, bool includeRepeats = true);

  static KeyCombos search();       // Ctrl+K
  static KeyCombos settings();     // Ctrl+comma
  static KeyCombos back();         // Alt+Left
  static KeyCombos forward();      // Alt+Right
  static KeyCombos rail();         // Ctrl+1 … Ctrl+9, Ctrl+Tab, Ctrl+Shift+Tab
  static KeyCombos zoomIn();
  static KeyCombos zoomOut();
  static KeyCombos zoomReset();
  // Every application-wide combination, in table order: a key that matches one of these is
  // never redirected into the composer.
  static KeyCombos global();
  static KeyCombos paste();        // Ctrl+V, Shift+Insert
  static KeyCombos pastePlain();   // Ctrl+Shift+V
  static KeyCombos sendAlways();   // Ctrl+Enter
  static KeyCombos bold();
  static KeyCombos italic();
  static KeyCombos code();
  static KeyCombos deleteEdited(); // Shift+Delete
  static KeyCombos copy();
  static KeyCombos cut();
  static KeyCombos undo();
  static KeyCombos redo();

  static bool matches(const KeyPress& press, const KeyCombos& combos);
};

}  // namespace tolvek
