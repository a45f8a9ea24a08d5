/*
 * Shows a pack of emotes as a list and, where editing is allowed, lets the user add and remove
 * them. The props are the whole state: update() replaces them and rebuild() makes the rows and the
 * add button anew. The editor does not change the pack itself. It reports a removal through
 * onRemove and an addition through onAdd, and the list changes when new props arrive. Adding runs
 * from the file picker through a check of the file to a prompt for the name.
 */
#include "ui/chat/emotes_editor.h"

#include <fstream>
#include <sstream>

#include "chat/emotes_editor_logic.h"
#include "l10n/l10n_choice.h"
#include "ui/components/button.h"
#include "ui/components/emote_image.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon_button.h"
#include "ui/components/system_pickers.h"
#include "ui/components/text_prompt.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

EmotesEditor::EmotesEditor(EmotesEditorProps props) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), props_(std::move(props)) {
  life_.renew();
  get_style_context()->add_class("emotes-editor");
  title_.set_text("Emotes");
  title_.set_halign(Gtk::ALIGN_START);
  title_.get_style_context()->add_class("section-title");
  pack_start(title_, Gtk::PACK_SHRINK);
  pack_start(rows_, Gtk::PACK_SHRINK);
  rows_.set_margin_top(px(6));
  rebuild();
  show_all();
}

void EmotesEditor::update(EmotesEditorProps props) {
  props_ = std::move(props);
  rebuild();
}

void EmotesEditor::rebuild() {
  // Every child is managed: taking it out of its box destroys it.
  for (Gtk::Widget* c : rows_.get_children()) rows_.remove(*c);
  // The button sits in the editor itself, not in rows_, so the loop above misses it. The pointer
  // is cleared because no new button follows when canEdit is false.
  if (addButton_) {
    remove(*addButton_);
    addButton_ = nullptr;
  }
  if (props_.pack.isEmpty()) {
    auto* empty = Gtk::manage(new Gtk::Label(tr("Nenhum emote ainda.", "No emotes yet.")));
    empty->set_halign(Gtk::ALIGN_START);
    empty->get_style_context()->add_class("muted");
    rows_.pack_start(*empty, Gtk::PACK_SHRINK);
  }
  for (const auto& [name, url] : props_.pack.entries()) {
    auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    line->set_spacing(px(10));
    auto* picture = Gtk::manage(new EmoteImage(url, name, 24, false));
    if (props_.client) picture->setClient(props_.client);
    line->pack_start(*picture, Gtk::PACK_SHRINK);
    auto* label = Gtk::manage(new Gtk::Label(":" + name + ":"));
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_halign(Gtk::ALIGN_START);
    label->get_style_context()->add_class("emote-name");
    line->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    if (props_.canEdit) {
      IconBtnOptions o;
      o.tooltip = tr("Remover emote", "Remove emote");
      o.size = 24;
      o.iconColour = palette::kMuted;
      o.enabled = !props_.busy;
      // The tap comes long after the loop, so the button keeps its own copy of the name.
      const std::string n = name;
      auto* removeButton = Gtk::manage(new IconBtn(icon::kClose, [this, n] {
        // The row stays until update() brings a pack without this emote.
        if (props_.onRemove) props_.onRemove(n);
      }, o));
      removeButton->set_name("remove-" + name);
      line->pack_end(*removeButton, Gtk::PACK_SHRINK);
    }
    line->set_size_request(-1, px(32));
    auto* tile = Gtk::manage(new HoverTile(line, HoverTileOptions{}));
    tile->set_name("emote-" + name);
    rows_.pack_start(*tile, Gtk::PACK_SHRINK);
  }
  if (props_.canEdit) {
    const EmoteAddButton state = emoteAddButton(props_.pack.size(), props_.busy);
    AppButtonOptions o;
    o.icon = icon::kPlus;
    // When the state is not enabled the button gets an empty function, so a tap can't start add().
    addButton_ = Gtk::manage(new AppButton(state.label, state.enabled ? std::function<void()>([this] { spawn("emotes", add()); })
                                                          : std::function<void()>(),
                               ButtonKind::secondary, o));
    addButton_->set_name("add-emote");
    addButton_->set_halign(Gtk::ALIGN_START);
    addButton_->set_margin_top(px(6));
    // Packed after rows_, which keeps it below the list on every rebuild.
    pack_start(*addButton_, Gtk::PACK_SHRINK);
  }
  show_all();
}

Task<void> EmotesEditor::add() {
  // Taken before the picker opens, since the editor may be destroyed while the coroutine waits.
  auto alive = life_.watch();
  SystemFilesOptions options;
  options.withBytes = true;
  std::vector<PickedFile> picked = co_await pickSystemFiles(*this, FileKind::image, options);
  // An empty list means nothing was picked.
  if (!alive || picked.empty()) co_return;
  PickedFile& file = picked.front();
  std::string bytes;
  // Bytes are asked for above but may be missing, and then the file is read from its path. One
  // that can't be opened leaves bytes empty, and the check in addFile decides on that.
  if (file.bytes) {
    bytes = std::move(*file.bytes);
  } else {
    std::ifstream in(file.path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
  }
  co_await addFile(file.name, std::move(bytes));
}

Task<void> EmotesEditor::addFile(std::string fileName, std::string bytes) {
  auto alive = life_.watch();
  const EmoteFileCheck check = checkEmoteFile(fileName, bytes);
  // A refused file ends here, before the user is asked to name it.
  if (check.refusal) {
    showToast(*this, *check.refusal);
    co_return;
  }
  TextPromptOptions prompt;
  prompt.body = tr("Nome usado na conversa como :nome: (2 a 32 letras, números ou _).",
                   "Name used in chat as :name: (2 to 32 letters, digits or _).");
  prompt.initial = suggestEmoteName(fileName);
  prompt.hint = tr("nome_do_emote", "emote_name");
  prompt.action = tr("Adicionar emote", "Add emote");
  prompt.maxLength = 32;
  // Decides whether the name can be sent, while the function below supplies the hint for the same
  // text. Both have to follow one rule, or a refused name would go unexplained.
  prompt.canSubmit = [](std::string_view text) { return emoteNameAccepted(text); };
  prompt.error = [](const AppLocalizations&, std::string_view text) { return emoteNameHint(text); };
  auto name = co_await showTextPrompt(*this, tr("Adicionar emote", "Add emote"), std::move(prompt));
  if (!alive || !name) co_return;
  // Read only after the prompt, so an update() in the meantime counts: the new props' callback is
  // the one used.
  if (!props_.onAdd) co_return;
  // Named first: GCC 12 destroys temporaries of a co_await's full expression twice.
  EmoteUpload image{std::move(bytes), check.mimeType, std::move(fileName)};
  std::string chosen = *name;
  Task<void> adding = props_.onAdd(std::move(chosen), std::move(image));
  // Nothing of the editor is touched after this await, so its life is not checked again.
  co_await adding;
}

}  // namespace tolvek
