// Spell checking of the composer's field through gspell (Debian's hunspell dictionaries): whether
// the desktop offers it, the field's configuration, and the suggestions that the composer's
// context menu shows for the word at the caret.
#pragma once

#include <gtkmm/textview.h>

#include <string>
#include <vector>

#include "base/task.h"

namespace tolvek {

struct SpellCheckConfiguration {
  bool enabled = false;
  bool wavyRedUnderline = false;   // how misspelled words are drawn
  bool suggestionToolbar = false;  // never: the composer's context menu offers suggestions
  bool operator==(const SpellCheckConfiguration&) const = default;
};

// Whether any spell-check dictionary is installed (asked each time).
bool spellCheckAvailable();
// Off when not enabled or not available; otherwise on with wavy red underlines.
SpellCheckConfiguration spellCheckConfigurationFor(bool enabled);
// The dictionary for the interface's language: "pt_BR" for Portuguese, "en_US" otherwise, or the
// first one installed; "" when there is none.
std::string spellCheckLanguageFor(const std::string& locale);

// Turns inline checking of field on or off as config says, in the dictionary of the current
// interface language.
void applySpellCheck(Gtk::TextView& field, const SpellCheckConfiguration& config);
bool spellCheckApplied(Gtk::TextView& field);
// Whether applying config now would first load a dictionary (a quarter of a second for a large
// one; each language's is loaded once per run).
bool spellCheckNeedsLoad(const SpellCheckConfiguration& config);
// Loads that dictionary on a worker thread, so that applying config afterwards loads nothing;
// done at once when there is nothing to load.
Task<void> loadSpellCheck(SpellCheckConfiguration config);

// Up to max suggestions for the word at the caret when checking is on and that word is
// misspelled; none otherwise.
std::vector<std::string> spellingSuggestionsAtCaret(Gtk::TextView& field, size_t max = 3);
// Replaces the word at the caret with replacement and puts the caret after it; false when the
// caret is at no word.
bool replaceWordAtCaret(Gtk::TextView& field, const std::string& replacement);

}  // namespace tolvek
