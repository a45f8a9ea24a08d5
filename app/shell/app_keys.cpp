/*
 * Builds the lists of key combinations anew on each call and tests key presses against them. A
 * press goes through matches() to KeyCombo::accepts, where the repeat rule, the four modifiers and
 * the key must all agree. The small builders set the modifiers and the repeat rule, so the table
 * entries mostly name just a key.
 */
#include "shell/app_keys.h"

namespace tolvek {

bool KeyCombo::accepts(const KeyPress& p) const {
  if (p.repeat && !includeRepeats) return false;
  if (p.ctrl != ctrl || p.shift != shift || p.alt != alt || p.meta != meta) return false;
  // Either symbol may match, because Shift can change the one the event carries: Shift+Tab arrives
  // as ISO_Left_Tab, and only its base symbol equals kTab.
  return p.keyval == key || p.baseKeyval == key;
}

// Repeats match unless the caller says otherwise, so holding a zoom-in key goes on matching, while
// search, settings and zoom reset pass false.
KeyCombo AppKeys::primary(unsigned key, bool shift, bool includeRepeats) {
  KeyCombo c;
  c.key = key;
  c.ctrl = true;
  c.shift = shift;
  c.includeRepeats = includeRepeats;
  return c;
}

namespace {

KeyCombo withAlt(unsigned key) {
  KeyCombo c;
  c.key = key;
  c.alt = true;
  c.includeRepeats = false;
  return c;
}

KeyCombo withShift(unsigned key) {
  KeyCombo c;
  c.key = key;
  c.shift = true;
  return c;
}

void append(KeyCombos& to, const KeyCombos& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

KeyCombos AppKeys::search() { return {primary(keysym::kK, false, false)}; }
KeyCombos AppKeys::settings() { return {primary(keysym::kComma, false, false)}; }
KeyCombos AppKeys::back() { return {withAlt(keysym::kLeft)}; }
KeyCombos AppKeys::forward() { return {withAlt(keysym::kRight)}; }

KeyCombos AppKeys::rail() {
  KeyCombos out;
  // The digit symbols are consecutive, 0x31 to 0x39, so the loop yields nine entries.
  for (unsigned k = keysym::k1; k <= keysym::k9; ++k) out.push_back(primary(k));
  out.push_back(primary(keysym::kTab));
  out.push_back(primary(keysym::kTab, true));
  return out;
}

KeyCombos AppKeys::zoomIn() {
  // Modifiers must match exactly, so "=" and "+" are each listed with and without Shift. That
  // covers layouts where plus has its own key as well as those where it is Shift+=.
  return {primary(keysym::kEqual), primary(keysym::kEqual, true), primary(keysym::kPlus),
          primary(keysym::kPlus, true), primary(keysym::kKpAdd)};
}
KeyCombos AppKeys::zoomOut() { return {primary(keysym::kMinus), primary(keysym::kKpSubtract)}; }
KeyCombos AppKeys::zoomReset() { return {primary(keysym::k0, false, false), primary(keysym::kKp0, false, false)}; }

KeyCombos AppKeys::global() {
  KeyCombos out;
  // A new application-wide combination has to be added to this list as well as getting its own
  // function. The editing combinations below are left out on purpose of the composer, which has to
  // receive them.
  for (const auto& part : {search(), settings(), back(), forward(), rail(), zoomIn(), zoomOut(), zoomReset()})
    append(out, part);
  return out;
}

KeyCombos AppKeys::paste() { return {primary(keysym::kV), withShift(keysym::kInsert)}; }
KeyCombos AppKeys::pastePlain() { return {primary(keysym::kV, true)}; }
KeyCombos AppKeys::sendAlways() { return {primary(keysym::kReturn)}; }
KeyCombos AppKeys::bold() { return {primary(keysym::kB)}; }
KeyCombos AppKeys::italic() { return {primary(keysym::kI)}; }
KeyCombos AppKeys::code() { return {primary(keysym::kE)}; }
KeyCombos AppKeys::deleteEdited() { return {withShift(keysym::kDelete)}; }
KeyCombos AppKeys::copy() { return {primary(keysym::kC)}; }
KeyCombos AppKeys::cut() { return {primary(keysym::kX)}; }
KeyCombos AppKeys::undo() { return {primary(keysym::kZ)}; }
KeyCombos AppKeys::redo() { return {primary(keysym::kZ, true)}; }

bool AppKeys::matches(const KeyPress& press, const KeyCombos& combos) {
  // One accepting combination is enough, and an empty list matches nothing.
  for (const auto& c : combos)
    if (c.accepts(press)) return true;
  return false;
}

}  // namespace tolvek
