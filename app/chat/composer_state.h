// What the message composer decides, apart from its widgets: the text with its pills, the modes
// (normal, replying, editing), the suggestion queries and their lists, the counter and the send
// button, what each key of the field does, what a send hands to the client, the draft kept per
// room or thread, and the typing notices. The widget feeds it the field's edits and keys and
// redraws from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "chat/emoji_candidates.h"
#include "chat/mention_editing.h"
#include "core/emoji/emoji_catalog.h"
#include "core/model/emote_pack.h"
#include "core/model/message.h"
#include "core/model/mention_queries.h"
#include "shell/app_keys.h"

namespace tolvek {

class Attachment;
class ComposerPrefs;
class Room;
class TolvekClient;
struct Message;

inline constexpr size_t kComposerTextLimit = 3000;   // code points that still go as text
inline constexpr size_t kComposerCounterFrom = 2700;
inline constexpr int64_t kDraftDelayMs = 600;
inline constexpr int64_t kTypingRenewMs = 5000;
inline constexpr int64_t kTypingIdleMs = 8000;

// What the composer may do with a message of the timeline.
struct ComposerRowActions {
  std::function<void()> onEdit;          // absent: the message cannot be edited
  std::function<Task<bool>()> onDelete;  // absent: it cannot be deleted; true once deletion started
};

// The host's side: what the chat view or the thread panel gives the composer.
struct ComposerHost {
  std::optional<std::string> threadRoot;  // set for a thread's composer
  std::function<void()> onSent;
  // The messages the composer may edit, oldest first. Absent: the room's messages outside threads
  // (or the thread's root and replies).
  std::function<std::vector<const Message*>()> messages;
  // Absent: my own text messages without media that are not deleted can be edited here, and
  // nothing can be deleted.
  std::function<ComposerRowActions(const Message&)> actionsFor;
  // Escape when there is nothing left to cancel (a thread panel closes).
  std::function<void()> onClose;
  // Sends tray files; the attachments issue fills it. Absent: the tray is never sent.
  std::function<void(std::vector<std::shared_ptr<const Attachment>>, std::optional<std::string> replyTo)>
      sendAttachments;
  // A text that failed to go out as a file: "<name>: <error>".
  std::function<void(const std::string&)> toast;
};

struct ComposerCounter {
  bool shown = false;
  bool over = false;  // red
  std::string text;
};

struct PopupRows {
  bool open = false;
  size_t selected = 0;
};

class ComposerState : public ChangeNotifier {
 public:
  ComposerState(TolvekClient& client, std::shared_ptr<Room> room, ComposerHost host = {});
  ~ComposerState() override;

  // Asks the widget to give the field the keyboard focus.
  std::function<void()> onFocus;
  ComposerState(const ComposerState&) = delete;
  ComposerState& operator=(const ComposerState&) = delete;

  MentionEditingController& input() { return *input_; }
  const MentionEditingController& input() const { return *input_; }
  const Room& room() const { return *room_; }
  const ComposerHost& host() const { return host_; }
  std::string draftKey() const;

  // Loads the draft of this room or thread (once, when the composer first shows).
  void restoreDraft();
  // Saves the draft now and sends the stop-typing notice if one is due; nothing works after it.
  void dispose();
  bool disposed() const { return disposed_; }

  // The field changed by the user's hand (not by the composer itself).
  void onUserEdit();

  // ---- modes ----
  // The event id of the message being answered.
  std::optional<std::string> replyTo() const;
  // What was taken of it when the reply began: it stands in once the message is no longer loaded.
  const std::optional<ReplyRef>& replyRef() const { return replyTo_; }
  const std::optional<std::string>& editing() const { return editing_; }
  const std::string& editOriginal() const { return editOriginal_; }
  void reply(const Message& message);
  void edit(const Message& message);
  void mentionUser(const std::string& userId);
  // The replied message when it is loaded.
  const Message* replyTarget() const;

  // ---- tray ----
  const std::vector<std::shared_ptr<const Attachment>>& attachments() const { return attachments_; }
  void addAttachments(std::vector<std::shared_ptr<const Attachment>> list);
  void removeAttachment(const std::shared_ptr<const Attachment>& attachment);
  // An in-memory attachment whose upload failed: it came back to the tray and waits for a retry.
  bool failedAttachment(const std::shared_ptr<const Attachment>& attachment) const;
  // Sends that one attachment again on its own.
  void retryAttachment(const std::shared_ptr<const Attachment>& attachment);
  // Files dropped or picked: too big ones are toasted and left out; with sendNow the rest go at
  // once with the field's text as the caption, otherwise they wait in the tray.
  Task<void> addPaths(std::vector<std::string> paths, bool sendNow);
  // The toast of a file over the upload limit: "<name>: larger than <limit>".
  void tooBig(const std::shared_ptr<const Attachment>& attachment);
  // Batches still on their way.
  size_t sendingBatches() const { return sendingBatches_; }

  // ---- suggestions ----
  const std::optional<MentionQuery>& mentionQuery() const { return mentionQuery_; }
  const std::optional<EmojiQuery>& emojiQuery() const { return emojiQuery_; }
  std::vector<ChannelTarget> channelTargets() const;
  std::vector<MentionCandidate> mentionCandidates() const;
  std::vector<EmojiCandidate> emojiCandidates() const;
  EmotePack emotes() const;
  bool canGeneralMention() const;
  bool mentionOpen() const;
  bool emojiOpen() const;
  size_t mentionIndex() const { return mentionIndex_; }
  size_t emojiIndex() const { return emojiIndex_; }
  void moveMention(int delta);
  void moveEmoji(int delta);
  void hoverMention(size_t index);
  void hoverEmoji(size_t index);
  void pickMention(const MentionCandidate& candidate);
  void pickEmoji(const EmojiCandidate& candidate);
  void dismissMention();
  void dismissEmoji();
  // Inserts a picked emoji (or ":emote:") and a blank at the caret.
  void insertEmoji(const std::string& text);

  // ---- counter, send button, keys ----
  ComposerCounter counter() const;
  bool sendEnabled() const;
  std::string sendLabel() const;
  bool recording() const { return recording_; }
  // Voice mode: the recorder bar takes the field's place until its send or cancel.
  void startRecording();
  void stopRecording();
  // A finished take from the bar: leaves voice mode and reply mode, then sends the bytes as a
  // voice message (a reply when reply mode was on). The take's file goes once it was delivered;
  // a failed send keeps it and puts the take in the tray to be tried again.
  void sendVoice(std::string bytes, int64_t durationMs, std::string fileName, std::string takePath);
  // A take in the tray whose sending failed.
  bool voiceTake(const std::shared_ptr<const Attachment>& attachment) const;
  void send();
  void cancelCompose();
  bool canEditLast() const;
  void editLast();
  const Message* editedUntouched() const;
  void deleteEdited();
  // Runs the binding of a key of the field; false when the key goes on to the field.
  bool handleKey(const KeyPress& press);

  // The file name of a text sent as a file: "mensagem-"/"message-" + stamp + ".txt".
  static std::string textFileName(int64_t nowMs);

  // ---- typing ----
  void setTyping(bool typing);
  bool typingSent() const { return typingSent_; }

 private:
  void onInput();
  void saveDraft(bool now);
  void writeDraft(const std::string& key);
  void setMentionQuery(std::optional<MentionQuery> query);
  void setEmojiQuery(std::optional<EmojiQuery> query);
  std::vector<const Message*> messages() const;
  ComposerRowActions actionsFor(const Message& message);
  void afterSend();
  // Sends a text with the reply under way, if any.
  void sendTextNow(const std::string& text);
  Task<void> sendTextAsFile(std::string text);
  struct VoiceTake {
    int64_t durationMs = 0;
    std::string path;
  };
  Task<void> deliverVoice(std::shared_ptr<const Attachment> take, VoiceTake info, std::optional<std::string> replyTo);
  // The host's sender when it has one, else sendTray.
  void deliverAttachments(std::vector<std::shared_ptr<const Attachment>> list, std::optional<std::string> replyTo);
  Task<void> sendTray(std::vector<std::shared_ptr<const Attachment>> list, std::optional<std::string> replyTo);
  Task<void> deleteEditedNow(std::string eventId, std::function<Task<bool>()> onDelete);
  void rebuild() { notifyListeners(); }

  TolvekClient& client_;
  std::shared_ptr<Room> room_;
  ComposerHost host_;
  ComposerPrefs& prefs_;
  std::unique_ptr<MentionEditingController> input_;
  Subscription inputSub_;
  Subscription prefsSub_;
  std::optional<ReplyRef> replyTo_;
  std::optional<std::string> editing_;
  std::string editOriginal_;
  std::vector<std::shared_ptr<const Attachment>> attachments_;
  std::vector<std::shared_ptr<const Attachment>> failed_;
  size_t sendingBatches_ = 0;
  std::optional<TimerId> draftTimer_;
  bool typingSent_ = false;
  int64_t typingSentAt_ = 0;
  std::optional<TimerId> typingTimer_;
  std::optional<MentionQuery> mentionQuery_;
  size_t mentionIndex_ = 0;
  std::optional<size_t> mentionDismissed_;
  std::optional<EmojiQuery> emojiQuery_;
  size_t emojiIndex_ = 0;
  std::optional<size_t> emojiDismissed_;
  bool recording_ = false;
  std::vector<std::pair<std::shared_ptr<const Attachment>, VoiceTake>> voiceTakes_;
  bool disposed_ = false;
  bool restoring_ = false;
  bool fileSending_ = false;  // a long text is on its way as a file
  LifeGuard life_;
};

}  // namespace tolvek
