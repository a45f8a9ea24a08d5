#include "ui/composer/spell_check.h"

#include <gspell/gspell.h>

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {
const GspellLanguage* languageFor(const std::string& locale) {
  if (const GspellLanguage* l = gspell_language_lookup(locale == "pt" ? "pt_BR" : "en_US")) return l;
  const GList* all = gspell_language_get_available();
  return all ? static_cast<const GspellLanguage*>(all->data) : nullptr;
}

// One checker per language for the whole program: a checker loads its language's dictionary when
// made (a quarter of a second for a large one), and every composer of every room opened would
// load it again. Shared, the words a user adds or ignores also hold in every composer.
std::map<const GspellLanguage*, GspellChecker*>& checkers() {
  static std::map<const GspellLanguage*, GspellChecker*> made;  // kept for the program's life
  return made;
}

// Checkers are made on a worker as well as here; the dictionary broker behind them is not meant
// for two threads at once.
std::mutex& makingChecker() {
  static std::mutex m;
  return m;
}

GspellChecker* newChecker(const GspellLanguage* language) {
  std::lock_guard lock(makingChecker());
  return gspell_checker_new(language);
}

GspellChecker* sharedChecker(const GspellLanguage* language) {
  auto& checkers = tolvek::checkers();
  auto it = checkers.find(language);
  if (it == checkers.end()) it = checkers.emplace(language, newChecker(language)).first;
  return it->second;
}

GspellChecker* checkerOf(Gtk::TextView& field) {
  GspellTextBuffer* buffer = gspell_text_buffer_get_from_gtk_text_buffer(field.get_buffer()->gobj());
  return gspell_text_buffer_get_spell_checker(buffer);
}

// The word the caret is in or right after, as a range of the buffer.
std::optional<std::pair<Gtk::TextIter, Gtk::TextIter>> wordAtCaret(Gtk::TextView& field) {
  auto buffer = field.get_buffer();
  Gtk::TextIter at = buffer->get_iter_at_mark(buffer->get_insert());
  if (!at.inside_word() && !at.ends_word()) return std::nullopt;
  Gtk::TextIter start = at, end = at;
  if (!start.starts_word()) start.backward_word_start();
  if (!end.ends_word()) end.forward_word_end();
  if (start == end) return std::nullopt;
  return std::make_pair(start, end);
}
}  // namespace

bool spellCheckAvailable() { return gspell_language_get_available() != nullptr; }

SpellCheckConfiguration spellCheckConfigurationFor(bool enabled) {
  if (!enabled || !spellCheckAvailable()) return {};
  return SpellCheckConfiguration{true, true, false};
}

std::string spellCheckLanguageFor(const std::string& locale) {
  const GspellLanguage* l = languageFor(locale);
  return l ? gspell_language_get_code(l) : "";
}

void applySpellCheck(Gtk::TextView& field, const SpellCheckConfiguration& config) {
  GspellTextView* view = gspell_text_view_get_from_gtk_text_view(field.gobj());
  gspell_text_view_set_enable_language_menu(view, FALSE);
  const GspellLanguage* language = config.enabled ? languageFor(L10n::locale()) : nullptr;
  if (!language) {
    gspell_text_view_set_inline_spell_checking(view, FALSE);
    return;
  }
  GspellTextBuffer* buffer = gspell_text_buffer_get_from_gtk_text_buffer(field.get_buffer()->gobj());
  GspellChecker* checker = sharedChecker(language);
  if (gspell_text_buffer_get_spell_checker(buffer) != checker) gspell_text_buffer_set_spell_checker(buffer, checker);
  gspell_text_view_set_inline_spell_checking(view, TRUE);
}

bool spellCheckNeedsLoad(const SpellCheckConfiguration& config) {
  const GspellLanguage* language = config.enabled ? languageFor(L10n::locale()) : nullptr;
  return language && !checkers().contains(language);
}

Task<void> loadSpellCheck(SpellCheckConfiguration config) {
  const GspellLanguage* language = config.enabled ? languageFor(L10n::locale()) : nullptr;
  if (!language || checkers().contains(language)) co_return;
  GspellChecker* made = co_await runOnWorker<GspellChecker*>([language] { return newChecker(language); });
  // Another composer's load of the same language may have come back first.
  if (!checkers().emplace(language, made).second) g_object_unref(made);
}

bool spellCheckApplied(Gtk::TextView& field) {
  GspellTextView* view = gspell_text_view_get_from_gtk_text_view(field.gobj());
  return gspell_text_view_get_inline_spell_checking(view) && checkerOf(field);
}

std::vector<std::string> spellingSuggestionsAtCaret(Gtk::TextView& field, size_t max) {
  std::vector<std::string> out;
  GspellChecker* checker = checkerOf(field);
  auto word = wordAtCaret(field);
  if (!spellCheckApplied(field) || !checker || !word) return out;
  const std::string text = field.get_buffer()->get_text(word->first, word->second, false);
  GError* error = nullptr;
  const bool correct = gspell_checker_check_word(checker, text.c_str(), -1, &error);
  if (error) {
    g_error_free(error);
    return out;
  }
  if (correct) return out;
  GSList* suggestions = gspell_checker_get_suggestions(checker, text.c_str(), -1);
  for (GSList* s = suggestions; s && out.size() < max; s = s->next) out.emplace_back(static_cast<const char*>(s->data));
  g_slist_free_full(suggestions, g_free);
  return out;
}

bool replaceWordAtCaret(Gtk::TextView& field, const std::string& replacement) {
  auto word = wordAtCaret(field);
  if (!word) return false;
  auto buffer = field.get_buffer();
  buffer->begin_user_action();
  Gtk::TextIter at = buffer->erase(word->first, word->second);
  at = buffer->insert(at, replacement);
  buffer->place_cursor(at);
  buffer->end_user_action();
  return true;
}

}  // namespace tolvek
