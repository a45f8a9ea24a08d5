// The composer's files and menus: the attach menu and picker, the paste that takes clipboard
// files or a picture into the tray, the context menu of the field, and opening a tray item.
#include <giomm/appinfo.h>
#include <giomm/file.h>

#include "base/app_log.h"
#include "base/clock.h"
#include "core/client/composer_prefs.h"
#include "core/media/attachment.h"
#include "l10n/l10n_choice.h"
#include "ui/components/icon_button.h"
#include "ui/components/menu.h"
#include "ui/components/system_pickers.h"
#include "ui/components/ui_scale.h"
#include "ui/composer/attachment_tray.h"
#include "ui/composer/composer_menus.h"
#include "ui/composer/composer_view.h"
#include "ui/composer/paste_target.h"
#include "ui/composer/spell_check.h"
#include "ui/media/media_viewer.h"
#include "call/voice_setup.h"
#include "ui/components/scope.h"
#include <glibmm/main.h>
#include "ui/components/voice_recorder.h"

namespace tolvek {

namespace {
constexpr const char* kTag = "composer";
}

void ComposerView::openAttachMenu() {
  showAppMenu(*attach_, {.items = composerAttachMenu({.file = [this] { spawn(kTag, attach(false)); },
                                                      .image = [this] { spawn(kTag, attach(true)); },
                                                      .record = [this] { startRecording(); }}),
                         .side = PopoverSide::above,
                         .width = 200});
}

// The reference is to one static function, so assigning to it changes the backend of each bar
// built afterwards; showVoiceBar calls it once per bar.
std::function<std::shared_ptr<VoiceBackend>()>& ComposerView::voiceBackendFactory() {
  static std::function<std::shared_ptr<VoiceBackend>()> factory = [] { return std::make_shared<RecordBackend>(); };
  return factory;
}

void ComposerView::startRecording() { state_->startRecording(); }

void ComposerView::showVoiceBar(bool recording) {
  // A non-null voiceBar_ means recording is shown, so asking for what is already there does
  // nothing and a second bar is not packed.
  if (recording == (voiceBar_ != nullptr)) return;
  if (recording) {
    VoiceSetup setup = voiceSetupFor(scope_.call);
    voiceBar_ = Gtk::manage(new VoiceRecorderBar(
        voiceBackendFactory()(), setup.capture, setup.filter,
        [this](std::string bytes, int64_t durationMs, std::string name, std::string takePath) {
          state_->sendVoice(std::move(bytes), durationMs, std::move(name), std::move(takePath));
        },
        [this] { state_->stopRecording(); }));
    fieldHolder_->hide();
    inputRow_.pack_start(*voiceBar_, Gtk::PACK_EXPAND_WIDGET);
    inputRow_.reorder_child(*voiceBar_, 1);
    voiceBar_->show_all();
    return;
  }
  // The bar may be in the middle of its own click or key handler: it goes once that has ended.
  VoiceRecorderBar* bar = voiceBar_;
  // Cleared before the bar is gone, so a showVoiceBar(true) that arrives before the idle call
  // builds a new bar instead of being taken for a repeat.
  voiceBar_ = nullptr;
  bar->hide();
  fieldHolder_->show();
  std::weak_ptr<const char> alive = alive_;
  Glib::signal_idle().connect_once([this, bar, alive] {
    // If the view died first, this and the raw bar pointer may both dangle, so neither is touched.
    if (alive.expired()) return;
    inputRow_.remove(*bar);
    delete bar;
  });
}

Task<void> ComposerView::attach(bool imagesOnly) {
  std::weak_ptr<const char> alive = alive_;
  SystemFilesOptions options{.multiple = true};
  auto picked = co_await pickSystemFiles(*this, imagesOnly ? FileKind::image : FileKind::any, std::move(options));
  // The picker can stay open longer than the view lives. alive sits in the coroutine's own frame,
  // so it can be tested before this is used. An empty result leaves the tray as it was.
  if (alive.expired() || picked.empty()) co_return;
  std::vector<std::string> paths;
  for (const auto& f : picked) paths.push_back(f.path);
  co_await state_->addPaths(std::move(paths), false);
}

void ComposerView::paste(bool plain) { spawn(kTag, pasteNow(plain)); }

Task<void> ComposerView::pasteNow(bool plain) {
  std::weak_ptr<const char> alive = alive_;
  if (!plain) {
    ComposerState* state = state_.get();
    // May run while the clipboard is still being read, when the view can already be gone, so the
    // raw state pointer is used only after alive is checked.
    std::function<void(const Attachment::Ptr&)> onTooBig = [alive, state](const Attachment::Ptr& a) {
      if (!alive.expired()) state->tooBig(a);
    };
    // Stamped before the await, so the name tells when the paste was asked for, not when the
    // clipboard answered.
    std::string name = pastedImageName(nowMs());
    auto found = co_await readPastedAttachments(std::move(name), std::move(onTooBig));
    if (alive.expired()) co_return;
    // Unset means neither files nor a picture, and text is pasted below. Set with items fills the
    // tray; set but empty still ends the paste here.
    if (found) {
      // Everything too big: nothing at all is pasted, not even text.
      state_->addAttachments(std::move(*found));
      co_return;
    }
  }
  pasteClipboardText();
}

void ComposerView::openContextMenu(double x, double y) {
  ComposerPrefs& prefs = ComposerPrefs::of(client_);
  auto build = [this, &prefs]() -> std::optional<MenuEntries> {
    const auto& input = state_->input();
    const auto& sel = input.selection();
    // A selection with equal ends is just a caret: base 5 and extent 5 give false, 5 and 8 give
    // true. valid() comes first because both ends are dereferenced.
    ContextMenuInputs in{.canUndo = input.canUndo(),
                         .canRedo = input.canRedo(),
                         .hasSelection = sel.valid() && *sel.base != *sel.extent,
                         .spellCheckAvailable = spellCheckAvailable()};
    if (prefs.spellCheck() && sel.valid()) in.suggestions = spellingSuggestionsAtCaret(field_, 3);
    ContextMenuActions act{
        .replaceWord = [this](const std::string& word) { replaceWordAtCaret(field_, word); },
        .undo = [this] { state_->input().undo(); },
        .redo = [this] { state_->input().redo(); },
        .cut = [this] { copy(true); },
        .copy = [this] { copy(false); },
        .paste = [this] { paste(false); },
        .pastePlain = [this] { paste(true); }};
    return composerContextMenu(in, act, prefs);
  };
  showAppMenu(field_, {.builder = build,
                       .listenable = listenTo(prefs),
                       .anchorRect = Rect{x, y, x, y},
                       .gap = 0,
                       .width = 280});
}

void ComposerView::openAttachment(const Attachment::Ptr& a) {
  if (a->isImage()) {
    const auto& list = state_->attachments();
    // The viewer gets the whole tray and a position in it, so the third item opens at index 2. a
    // must be in the list: a failed search gives list.size().
    const size_t index = size_t(std::find(list.begin(), list.end(), a) - list.begin());
    openAttachmentViewer(*this, index, client_, list);
    return;
  }
  if (!a->path) return;
  try {
    Gio::AppInfo::launch_default_for_uri(Gio::File::create_for_path(a->path->string())->get_uri());
  } catch (const Glib::Error& e) {
    logE(kTag, "anexo não abriu: " + std::string(e.what()));
  }
}

}  // namespace tolvek
