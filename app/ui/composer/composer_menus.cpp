/*
 * Turns the state and actions the caller passes in into lists of menu entries, and shows nothing
 * itself. Undo, redo, clipboard and attach actions are passed on as they are, while the switches
 * write to ComposerPrefs when toggled. Entries that make no sense at the moment are left out or
 * disabled, depending on the entry.
 */
#include "ui/composer/composer_menus.h"

#include <gdk/gdkkeysyms.h>

#include "core/client/composer_prefs.h"
#include "l10n/l10n_choice.h"
#include "ui/theme/icons.h"

namespace tolvek {

MenuEntries composerContextMenu(const ContextMenuInputs& in, const ContextMenuActions& act, ComposerPrefs& prefs) {
  MenuEntries out;
  const size_t shown = std::min<size_t>(in.suggestions.size(), 3);
  for (size_t i = 0; i < shown; ++i) {
    // Copied so that the entry still has its word when it is tapped, after the inputs may be gone.
    const std::string word = in.suggestions[i];
    out.push_back(MenuAction{.label = word, .onTap = [act, word] { if (act.replaceWord) act.replaceWord(word); }});
  }
  // With five suggestions the menu opens with the first three and a divider; with none it opens at
  // Undo, without a stray divider.
  if (shown > 0) out.push_back(kMenuDivider);
  // Undo and redo keep their places and are only disabled, whereas cut and copy below disappear
  // without a selection.
  out.push_back(MenuAction{.label = tr("Desfazer", "Undo"), .onTap = act.undo, .enabled = in.canUndo,
                           .shortcut = AppKeys::primary(GDK_KEY_z)});
  out.push_back(MenuAction{.label = tr("Refazer", "Redo"), .onTap = act.redo, .enabled = in.canRedo,
                           .shortcut = AppKeys::primary(GDK_KEY_z, true)});
  out.push_back(kMenuDivider);
  if (in.hasSelection) {
    out.push_back(MenuAction{.label = tr("Recortar", "Cut"), .onTap = act.cut, .shortcut = AppKeys::primary(GDK_KEY_x)});
    out.push_back(MenuAction{.label = tr("Copiar", "Copy"), .onTap = act.copy, .shortcut = AppKeys::primary(GDK_KEY_c)});
  }
  out.push_back(MenuAction{.label = tr("Colar", "Paste"), .onTap = act.paste, .shortcut = AppKeys::primary(GDK_KEY_v)});
  out.push_back(MenuAction{.label = tr("Colar sem formatação", "Paste as plain text"), .onTap = act.pastePlain,
                           .shortcut = AppKeys::primary(GDK_KEY_v, true)});
  out.push_back(kMenuDivider);
  // The switches keep this pointer, so the preferences must outlive the menu.
  ComposerPrefs* p = &prefs;
  if (in.spellCheckAvailable)
    out.push_back(MenuCheck{.label = tr("Corretor ortográfico", "Spellcheck"), .checked = prefs.spellCheck(),
                            .onChanged = [p](bool v) { p->setSpellCheck(v); }});
  // The builder reads both settings when it is run, so the submenu shows their values at that
  // moment; the other switches have theirs fixed when the whole menu is built.
  out.push_back(MenuSubmenu{.label = tr("Sugestões", "Suggestions"), .builder = [p]() -> std::optional<MenuEntries> {
                              return MenuEntries{
                                  MenuCheck{.label = tr("Emoji ao digitar :", "Emoji when typing :"),
                                            .checked = p->emojiSuggestions(),
                                            .onChanged = [p](bool v) { p->setEmojiSuggestions(v); }},
                                  MenuCheck{.label = tr("Menções e canais com @ e #", "Mentions and channels with @ and #"),
                                            .checked = p->mentionSuggestions(),
                                            .onChanged = [p](bool v) { p->setMentionSuggestions(v); }}};
                            }});
  out.push_back(kMenuDivider);
  out.push_back(MenuCheck{.label = tr("Enviar com Enter", "Send with Enter"), .checked = prefs.enterSends(),
                          .onChanged = [p](bool v) { p->setEnterSends(v); }});
  return out;
}

MenuEntries composerAttachMenu(const AttachMenuActions& act) {
  MenuEntries out{MenuAction{.icon = icon::kFile, .label = tr("Arquivo", "File"), .onTap = act.file},
                  MenuAction{.icon = icon::kImage, .label = tr("Imagem", "Image"), .onTap = act.image}};
  // An unset action leaves the entry out instead of showing one that does nothing.
  if (act.record) out.push_back(MenuAction{.icon = icon::kVoice, .label = tr("Gravar áudio", "Record audio"), .onTap = act.record});
  return out;
}

}  // namespace tolvek
