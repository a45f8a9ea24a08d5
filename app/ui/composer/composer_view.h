// The message composer at the foot of a room's chat view (or of a thread panel): the reply or
// edit banner, the suggestion list, the counter, and the input row with the text field (mention
// pills are child anchors of its buffer, U+FFFC), the emoji button and the send button. What it
// does lives in ComposerState; this widget mirrors the field's buffer into it and redraws from it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "chat/composer_state.h"

namespace tolvek {

class Attachment;
class AttachmentTray;
class ComposerFocus;
class GrowingScroller;
class IconBtn;
class Room;
class TolvekClient;
class VoiceBackend;
class VoiceRecorderBar;
struct Scope;

class ComposerView : public Gtk::Box {
 public:
  // The chat view builds one per room (or thread); host carries its callbacks.
  ComposerView(std::shared_ptr<Room> room, TolvekClient& client, Scope& scope, ComposerHost host = {});
  ~ComposerView() override;

  ComposerState& state() { return *state_; }
  Gtk::TextView& field() { return field_; }
  // What holds the field: it grows with the text up to eight lines, then scrolls.
  GrowingScroller& fieldScroller() { return *fieldScroller_; }
  Gtk::Widget& emojiButton();
  Gtk::Widget& sendButton();
  // The rows of the open suggestion list, in order (empty when closed).
  std::vector<Gtk::Widget*> suggestionRows() { return rows_; }
  Gtk::Label& counterLabel() { return counter_; }

  Gtk::Widget& attachButton();
  // The tray of files waiting to be sent, made when first needed (most composers never hold one).
  AttachmentTray& tray();
  // The attach button's menu (file, image) and the field's context menu at a window point.
  void openAttachMenu();
  void openContextMenu(double x, double y);
  // Picks files of a kind with the system picker and adds them to the tray.
  Task<void> attach(bool imagesOnly);

  // Voice mode: the recorder bar in the field's place (nullptr outside voice mode).
  void startRecording();
  VoiceRecorderBar* voiceBar() { return voiceBar_; }
  // Makes the recorder of each new bar (the platform's recorder unless a test puts its own).
  static std::function<std::shared_ptr<VoiceBackend>()>& voiceBackendFactory();

  // Opens the emoji picker beside the emoji button.
  void openEmojiPicker();
  // Text typed while the field did not have the keyboard, and a paste from outside it.
  void typeText(const std::string& text);
  void pasteText() { paste(false); }
  // Clipboard files or a picture go to the tray; otherwise (and always when plain) the text.
  void paste(bool plain);

 private:
  void fromBuffer();
  void toBuffer();
  void refreshPills();
  void syncSelectionToBuffer();
  void redraw();
  void rebuildSuggestions();
  bool onKey(GdkEventKey* event);
  void pasteClipboardText();
  Task<void> pasteNow(bool plain);
  void openAttachment(const std::shared_ptr<const Attachment>& attachment);
  void copy(bool cut);
  void showVoiceBar(bool recording);
  std::string bufferText() const;

  TolvekClient& client_;
  Scope& scope_;
  std::unique_ptr<ComposerState> state_;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
  sigc::connection pendingSync_;
  LifeGuard spellLife_;  // the dictionary's load on a worker outlives no composer
  size_t pillCount_ = 0;
  std::vector<MentionRef> shownRefs_;  // the refs the pills show
  bool anchorsChanged_ = false;
  bool sendDrawn_ = false;
  bool sendEditing_ = false;
  bool sendEnabled_ = false;
  bool counterOver_ = false;
  bool counterStyled_ = false;
  Subscription stateSub_;
  Subscription inputSub_;
  Subscription prefsSub_;
  bool syncing_ = false;

  Gtk::Box banner_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label bannerIcon_;
  Gtk::Label bannerTitle_;
  Gtk::Label bannerDetail_;
  Gtk::Box suggestions_{Gtk::ORIENTATION_VERTICAL};
  std::vector<Gtk::Widget*> rows_;
  Gtk::Label counter_;
  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box inputRow_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::TextView field_;
  GrowingScroller* fieldScroller_ = nullptr;
  Gtk::Widget* fieldHolder_ = nullptr;
  VoiceRecorderBar* voiceBar_ = nullptr;
  Gtk::Label hint_;
  IconBtn* attach_ = nullptr;
  AttachmentTray* tray_ = nullptr;
  IconBtn* emoji_ = nullptr;
  IconBtn* send_ = nullptr;
  std::string lastSuggestionKey_;
  std::unique_ptr<ComposerFocus> focus_;
};

}  // namespace tolvek
