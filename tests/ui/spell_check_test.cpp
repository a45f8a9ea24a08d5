// Spell checking of a composer-like field with the installed hunspell dictionaries.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <algorithm>

#include "l10n/l10n_choice.h"
#include "ui/composer/spell_check.h"
#include "ui_test_util.h"

namespace tolvek {
namespace {

// Leaves the enclosing function through GTEST_SKIP, so it must be written directly in a test body,
// before the first GTK object is made.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// The suggestion and replacement calls work on the word at the caret, so the caret is put right
// behind the last word of the text.
void caretAfter(Gtk::TextView& view, const std::string& text) {
  auto buffer = view.get_buffer();
  buffer->set_text(text);
  buffer->place_cursor(buffer->end());
}

TEST(SpellCheck, AvailableWithTheInstalledDictionaries) {
  REQUIRE_DISPLAY();
  ASSERT_TRUE(spellCheckAvailable());
  EXPECT_EQ(spellCheckLanguageFor("pt"), "pt_BR");
  EXPECT_EQ(spellCheckLanguageFor("en"), "en_US");
  EXPECT_EQ(spellCheckConfigurationFor(true), (SpellCheckConfiguration{true, true, false}));
  // Switched off is the same as a default-constructed configuration.
  EXPECT_EQ(spellCheckConfigurationFor(false), SpellCheckConfiguration{});
}

TEST(SpellCheck, SuggestsForTheMisspelledWordAtTheCaretAndReplacesIt) {
  REQUIRE_DISPLAY();
  Gtk::TextView view;
  // The configuration is the same for both languages, so this choice alone picks the dictionary.
  // It has to be set before spell checking is applied to the view.
  L10n::choice = AppLocale::en;
  applySpellCheck(view, spellCheckConfigurationFor(true));
  ASSERT_TRUE(spellCheckApplied(view));
  caretAfter(view, "hello wrold");
  auto suggestions = spellingSuggestionsAtCaret(view);
  ASSERT_FALSE(suggestions.empty());
  EXPECT_LE(suggestions.size(), 3u);
  EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "world"), suggestions.end());
  ASSERT_TRUE(replaceWordAtCaret(view, "world"));
  EXPECT_EQ(view.get_buffer()->get_text(), "hello world");
  auto buffer = view.get_buffer();
  // Offsets count characters: "hello " is 6 and "world" 5, so 11 means the caret is still behind
  // the replaced word.
  EXPECT_EQ(buffer->get_iter_at_mark(buffer->get_insert()).get_offset(), 11);
  EXPECT_TRUE(spellingSuggestionsAtCaret(view).empty()) << "a correct word has none";

  // Portuguese texts check against the Brazilian dictionary.
  L10n::choice = AppLocale::pt;
  Gtk::TextView pt;
  applySpellCheck(pt, spellCheckConfigurationFor(true));
  caretAfter(pt, "meu coracao");
  auto ptSuggestions = spellingSuggestionsAtCaret(pt);
  EXPECT_NE(std::find(ptSuggestions.begin(), ptSuggestions.end(), "coração"), ptSuggestions.end());

  // Switched off: no checking, no suggestions.
  applySpellCheck(pt, spellCheckConfigurationFor(false));
  // The same view that was being checked a moment ago: applying an off configuration has to remove
  // the checker, not merely leave a new view without one.
  EXPECT_FALSE(spellCheckApplied(pt));
  EXPECT_TRUE(spellingSuggestionsAtCaret(pt).empty());
  L10n::choice = AppLocale::system;
}

// Follows one dictionary from not loaded, through a load off the calling thread, to use by a view.
// The order matters, because each step changes what the next one finds.
TEST(SpellCheck, ADictionaryLoadsOnAWorkerAndIsThenShared) {
  REQUIRE_DISPLAY();
  L10n::choice = AppLocale::en;
  const SpellCheckConfiguration on = spellCheckConfigurationFor(true);
  // Loaded dictionaries are kept for the process, so this holds only if nothing has loaded the
  // English one before this test runs in it.
  ASSERT_TRUE(spellCheckNeedsLoad(on)) << "nothing loaded it earlier in this process";
  Task<void> load = loadSpellCheck(on);
  // Must be looked at before the main loop runs again. A load that blocked the caller would
  // already be finished here.
  EXPECT_FALSE(load.done()) << "the dictionary was loaded on the calling thread";
  runUntilComplete(load);
  EXPECT_FALSE(spellCheckNeedsLoad(on));
  // With the dictionary already there the task has nothing to wait for and is complete when it is
  // returned, without any turn of the main loop.
  EXPECT_TRUE(loadSpellCheck(on).done()) << "a loaded dictionary is not loaded again";
  Gtk::TextView view;
  applySpellCheck(view, on);
  EXPECT_TRUE(spellCheckApplied(view));
  caretAfter(view, "wrold");
  EXPECT_FALSE(spellingSuggestionsAtCaret(view).empty()) << "the checker made on the worker checks";
  L10n::choice = AppLocale::system;
}

}  // namespace
}  // namespace tolvek
