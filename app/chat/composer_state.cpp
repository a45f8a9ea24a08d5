/*
 * Holds the state behind the message composer and decides what input, keys and sending do to it.
 * Each input change goes through onInput(), which schedules the draft and recomputes the
 * suggestion queries; handleKey() turns key presses into picks, sends, cancels and edits. send()
 * is the shared exit: an open popup takes it first, then the text leaves as a file, a caption, an
 * edit or a plain message, and afterSend() resets the modes. Setters call rebuild() when something
 * visible changed. Coroutines watch life_, which dispose() ends, and must check it before touching
 * members again.
 */
#include "chat/composer_state.h"

#include <glib.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "base/app_log.h"
#include "base/text.h"
#include "core/api/error_text.h"
#include "core/client/composer_prefs.h"
#include "core/client/tolvek_client.h"
#include "core/model/message.h"
#include "core/model/room.h"
#include "core/store/drafts.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {

constexpr const char* kTag = "composer";

// Counts code points, not bytes, so "é" is 1 although it takes two bytes in UTF-8.
size_t codePointCount(std::string_view text) { return codePoints(text).size(); }

bool plainKey(const KeyPress& press, unsigned key) {
  return KeyCombo{.key = key}.accepts(press);
}

}  // namespace

ComposerState::ComposerState(TolvekClient& client, std::shared_ptr<Room> room, ComposerHost host)
    : client_(client), room_(std::move(room)), host_(std::move(host)), prefs_(ComposerPrefs::of(client)) {
  input_ = std::make_unique<MentionEditingController>(
      [this] { return channelDirectory(channelTargets()); }, std::shared_ptr<const Room>(room_));
  inputSub_ = input_->listen([this] { onInput(); });
  // A changed preference can open or close a popup for text already typed, so the queries are
  // computed again without waiting for a key.
  prefsSub_ = prefs_.listen([this] {
    if (disposed_) return;
    onInput();
    rebuild();
  });
}

ComposerState::~ComposerState() { dispose(); }

// A thread gets its own key, "room|root", so its draft and the room's don't overwrite each other.
std::string ComposerState::draftKey() const {
  return host_.threadRoot ? room_->id + "|" + *host_.threadRoot : room_->id;
}

void ComposerState::restoreDraft() {
  if (disposed_) return;
  Drafts& drafts = client_.drafts();
  const std::string key = draftKey();
  const std::string text = drafts.textOf(key);
  const std::optional<ComposerDraft> memory = drafts.memoryOf(key);
  if (text.empty() && !memory) return;
  // Keeps an input notice raised by setLiteral from reaching saveDraft() and scheduling a write of
  // the text just read.
  restoring_ = true;
  if (!text.empty()) input_->setLiteral(text);
  if (memory) {
    attachments_.insert(attachments_.end(), memory->attachments.begin(), memory->attachments.end());
    if (memory->replyTo) replyTo_ = memory->replyTo;
  }
  restoring_ = false;
  rebuild();
}

void ComposerState::dispose() {
  if (disposed_) return;
  if (typingTimer_) appClock().cancelTimer(*typingTimer_);
  typingTimer_.reset();
  // Has to run before disposed_ is set, since saveDraft() returns at once afterwards. The same
  // holds for the typing stop below, which goes straight to the client.
  saveDraft(true);
  if (typingSent_) client_.setTyping(room_->id, false);
  typingSent_ = false;
  disposed_ = true;
  inputSub_ = Subscription();
  prefsSub_ = Subscription();
  life_.end();
}

// ---- drafts ----

void ComposerState::saveDraft(bool now) {
  if (disposed_ || restoring_) return;
  // Each change cancels the pending write, so the text is stored once the input has rested for
  // kDraftDelayMs and not at every key.
  if (draftTimer_) appClock().cancelTimer(*draftTimer_);
  draftTimer_.reset();
  const std::string key = draftKey();
  if (!now) {
    draftTimer_ = appClock().startTimer(kDraftDelayMs, [this, key] {
      draftTimer_.reset();
      writeDraft(key);
    });
    return;
  }
  writeDraft(key);
  // Attachments and the reply are kept only on an immediate save. An empty pair is stored as
  // nullopt, so an earlier memory draft doesn't come back.
  if (attachments_.empty() && !replyTo_) {
    client_.drafts().setMemory(key, std::nullopt);
  } else {
    client_.drafts().setMemory(key, ComposerDraft{attachments_, replyTo_});
  }
}

void ComposerState::writeDraft(const std::string& key) {
  // An edit never becomes a draft: while editing the stored text is removed.
  std::string text = editing_ ? std::string() : input_->literalText();
  if (client_.drafts().textOf(key) == text) return;
  spawn(kTag, client_.drafts().setText(key, std::move(text)));
}

// ---- input ----

void ComposerState::onInput() {
  if (disposed_) return;
  saveDraft(false);
  const TextSelection& sel = input_->selection();
  std::optional<size_t> caret;
  // Only a collapsed selection has a caret; with a range selected no query is found and both
  // popups close.
  if (sel.collapsed()) caret = *sel.extent;
  const std::string& text = input_->text();

  std::optional<MentionQuery> query;
  if (caret) query = mentionQueryAt(text, *caret);
  if (!prefs_.mentionSuggestions()) {
    query.reset();
  } else if (!query && caret && !channelTargets().empty()) {
    // Channels are tried only when no mention query is at the caret and the room offers targets.
    // They share the mention popup, and its preference switches off both.
    query = channelQueryAt(text, *caret);
  }
  // After a dismissal the popup stays closed while the query starts at the same place: typing on
  // from "@an" to "@ana" doesn't reopen it. Once the caret has no query, the mark is dropped.
  if (query && mentionDismissed_ && *mentionDismissed_ == query->start) {
    setMentionQuery(std::nullopt);
  } else {
    if (!query) mentionDismissed_.reset();
    setMentionQuery(query);
  }

  std::optional<EmojiQuery> emoji;
  // A mention query, even a dismissed one, keeps the emoji query empty.
  if (!query) {
    if (prefs_.emojiSuggestions() && caret) emoji = emojiQueryAt(text, *caret);
    if (emoji && emojiDismissed_ && *emojiDismissed_ == emoji->start) {
      setEmojiQuery(std::nullopt);
      return;
    }
    if (!emoji) emojiDismissed_.reset();
  }
  setEmojiQuery(emoji);
}

// Typing notices start here and not in onInput(), so text put in by a draft or an edit doesn't by
// itself announce typing.
void ComposerState::onUserEdit() {
  if (disposed_) return;
  setTyping(!input_->text().empty());
}

void ComposerState::setMentionQuery(std::optional<MentionQuery> query) {
  const std::optional<size_t> oldStart = mentionQuery_ ? std::optional<size_t>(mentionQuery_->start) : std::nullopt;
  const std::optional<size_t> newStart = query ? std::optional<size_t>(query->start) : std::nullopt;
  // A query that starts elsewhere is a new one and highlights the first row. Typing further in the
  // same query keeps the row, which may then lie past a shorter list; users of the index must
  // bound it.
  if (oldStart != newStart) mentionIndex_ = 0;
  if (query == mentionQuery_) return;
  mentionQuery_ = std::move(query);
  rebuild();
}

void ComposerState::setEmojiQuery(std::optional<EmojiQuery> query) {
  const std::optional<size_t> oldStart = emojiQuery_ ? std::optional<size_t>(emojiQuery_->start) : std::nullopt;
  const std::optional<size_t> newStart = query ? std::optional<size_t>(query->start) : std::nullopt;
  if (oldStart != newStart) emojiIndex_ = 0;
  if (query == emojiQuery_) return;
  emojiQuery_ = std::move(query);
  rebuild();
}

// ---- suggestions ----

std::vector<ChannelTarget> ComposerState::channelTargets() const { return client_.channelTargetsFor(*room_); }

bool ComposerState::canGeneralMention() const { return canOfferGeneralMentions(*room_, client_.myUserId()); }

std::vector<MentionCandidate> ComposerState::mentionCandidates() const {
  if (!mentionQuery_) return {};
  if (mentionQuery_->channel) return channelCandidates(mentionQuery_->query, channelTargets());
  const bool pt = l10nIsPt();
  return tolvek::mentionCandidates(mentionQuery_->query, *room_, pt ? "todos" : "all", canGeneralMention(),
                                   pt ? "aqui" : "here", client_.myUserId());
}

EmotePack ComposerState::emotes() const { return emotePackFor(client_.rooms(), room_.get()); }

std::vector<EmojiCandidate> ComposerState::emojiCandidates() const {
  if (!emojiQuery_) return {};
  return tolvek::emojiCandidates(emojiQuery_->query, emotes());
}

// A query without candidates doesn't count as open, so Enter, Tab and the arrows keep their usual
// meaning.
bool ComposerState::mentionOpen() const { return mentionQuery_ && !mentionCandidates().empty(); }

bool ComposerState::emojiOpen() const {
  // Mentions win, so the two popups are never open together.
  if (!emojiQuery_ || mentionOpen()) return false;
  return !emojiCandidates().empty();
}

void ComposerState::moveMention(int delta) {
  const size_t n = mentionCandidates().size();
  if (n == 0) return;
  // Wraps at both ends: with 5 rows, index 0 and delta -1 give (0 - 1 + 5) % 5 = 4. n is added
  // because the remainder of a negative number is negative in C++, and index % n first pulls in an
  // index left over from a longer list.
  mentionIndex_ = static_cast<size_t>((static_cast<long>(mentionIndex_ % n) + delta + static_cast<long>(n)) %
                                      static_cast<long>(n));
  rebuild();
}

void ComposerState::moveEmoji(int delta) {
  const size_t n = emojiCandidates().size();
  if (n == 0) return;
  emojiIndex_ = static_cast<size_t>((static_cast<long>(emojiIndex_ % n) + delta + static_cast<long>(n)) %
                                    static_cast<long>(n));
  rebuild();
}

void ComposerState::hoverMention(size_t index) {
  if (index == mentionIndex_) return;
  mentionIndex_ = index;
  rebuild();
}

void ComposerState::hoverEmoji(size_t index) {
  if (index == emojiIndex_) return;
  emojiIndex_ = index;
  rebuild();
}

void ComposerState::pickMention(const MentionCandidate& candidate) {
  if (!mentionQuery_) return;
  const size_t start = mentionQuery_->start;
  // Offsets are UTF-16 units, and the extra one covers the trigger character: the query "ana"
  // starting at 4 replaces 4 to 8.
  const size_t end = start + utf16Length(mentionQuery_->query) + 1;
  mentionQuery_.reset();
  input_->insertMention(candidate.ref(), start, end);
  rebuild();
}

void ComposerState::pickEmoji(const EmojiCandidate& candidate) {
  if (!emojiQuery_) return;
  const size_t start = emojiQuery_->start;
  const size_t end = start + utf16Length(emojiQuery_->query) + 1;
  emojiQuery_.reset();
  // Selecting the typed query first makes insertText replace it instead of adding to it.
  input_->setSelection(TextSelection{start, end});
  input_->insertText(candidate.insertion());
  rebuild();
}

void ComposerState::dismissMention() {
  if (!mentionQuery_) return;
  mentionDismissed_ = mentionQuery_->start;
  mentionQuery_.reset();
  rebuild();
}

void ComposerState::dismissEmoji() {
  if (!emojiQuery_) return;
  emojiDismissed_ = emojiQuery_->start;
  emojiQuery_.reset();
  rebuild();
}

void ComposerState::insertEmoji(const std::string& text) {
  if (disposed_ || text.empty()) return;
  input_->insertText(text + " ");
  if (onFocus) onFocus();
}

// ---- modes ----

void ComposerState::reply(const Message& message) {
  // Replying and editing exclude each other, so entering either mode leaves the other.
  editing_.reset();
  editOriginal_.clear();
  replyTo_ = ReplyRef{message.eventId, message.sender, message.body};
  rebuild();
  if (onFocus) onFocus();
}

void ComposerState::edit(const Message& message) {
  replyTo_.reset();
  editing_ = message.eventId;
  input_->setLiteral(message.body);
  // Read back from the field instead of taken from the message, because editedUntouched() compares
  // it with literalText() and both must have the same form.
  editOriginal_ = input_->literalText();
  rebuild();
  if (onFocus) onFocus();
}

void ComposerState::mentionUser(const std::string& userId) {
  const TextSelection& sel = input_->selection();
  // Without a valid selection the mention goes at the end, and a caret past the text is pulled
  // back to its length.
  const size_t at = sel.valid() ? std::min(*sel.extent, input_->length()) : input_->length();
  input_->insertMention(MentionRef::ofUser(userId, "@" + room_->memberHandle(userId)), at, at);
  if (onFocus) onFocus();
}

std::optional<std::string> ComposerState::replyTo() const {
  if (!replyTo_) return std::nullopt;
  return replyTo_->eventId;
}

const Message* ComposerState::replyTarget() const {
  if (!replyTo_) return nullptr;
  // Can be null although a reply is set, when the room doesn't hold the message.
  return room_->findMessage(replyTo_->eventId);
}

void ComposerState::addAttachments(std::vector<std::shared_ptr<const Attachment>> list) {
  if (list.empty() || disposed_) return;
  attachments_.insert(attachments_.end(), list.begin(), list.end());
  rebuild();
  if (onFocus) onFocus();
}

// ---- counter and send ----

ComposerCounter ComposerState::counter() const {
  const size_t n = codePointCount(trim(input_->literalText()));
  ComposerCounter c;
  if (n < kComposerCounterFrom) return c;
  c.shown = true;
  c.over = n > kComposerTextLimit;
  // An edit can't become a file, so it shows the count against the limit instead, and
  // sendEnabled() refuses it. Exactly kComposerTextLimit code points are not over.
  if (c.over && !editing_) {
    c.text = tr("Acima de 3000 caracteres: vai como arquivo .txt", "Over 3000 characters: it will be sent as a .txt file");
  } else {
    c.text = std::to_string(n) + "/" + std::to_string(kComposerTextLimit);
  }
  return c;
}

bool ComposerState::sendEnabled() const {
  if (recording_ || fileSending_) return false;
  const std::string literal = trimmed(input_->literalText());
  if (literal.empty() && attachments_.empty()) return false;
  return !editing_ || codePointCount(literal) <= kComposerTextLimit;
}

std::string ComposerState::sendLabel() const { return editing_ ? tr("Salvar", "Save") : tr("Enviar", "Send"); }

// The stamp is local time down to the minute, so two texts within one minute get the same name.
// GLib hands over ownership of both the date and the string, hence the two releases.
std::string ComposerState::textFileName(int64_t nowMs) {
  GDateTime* t = g_date_time_new_from_unix_local(nowMs / 1000);
  gchar* stamp = g_date_time_format(t, "%Y-%m-%d-%H%M");
  std::string name = tr("mensagem-", "message-") + stamp + ".txt";
  g_free(stamp);
  g_date_time_unref(t);
  return name;
}

void ComposerState::send() {
  if (disposed_) return;
  if (mentionOpen()) {
    const auto list = mentionCandidates();
    // The highlighted index may lie past a list that has shrunk, so it is bounded to the last row.
    // mentionOpen() has ensured that the list isn't empty.
    pickMention(list[std::min(mentionIndex_, list.size() - 1)]);
    return;
  }
  if (emojiOpen()) {
    const auto list = emojiCandidates();
    pickEmoji(list[std::min(emojiIndex_, list.size() - 1)]);
    return;
  }
  const std::string text = trimmed(input_->literalText());
  if (!editing_ && codePointCount(text) > kComposerTextLimit) {
    // Tested before the tray is emptied, so a second press during the upload sends nothing twice.
    if (fileSending_) return;
    if (!attachments_.empty()) {
      auto list = attachments_;
      attachments_.clear();
      deliverAttachments(std::move(list), replyTo());
    }
    spawn(kTag, sendTextAsFile(text));
    return;
  }
  if (!editing_ && !attachments_.empty()) {
    // Taken before afterSend() clears it. A caption answers the message and the files follow
    // without a reply; without a caption the reply goes with the files.
    std::optional<std::string> reply = replyTo();
    if (!text.empty()) {
      sendTextNow(text);
      reply.reset();
    }
    auto list = attachments_;
    attachments_.clear();
    afterSend();
    deliverAttachments(std::move(list), reply);
    return;
  }
  if (text.empty()) return;
  if (editing_) {
    spawn(kTag, client_.editMessage(room_->id, *editing_, text));
  } else {
    sendTextNow(text);
  }
  afterSend();
}

void ComposerState::sendTextNow(const std::string& text) {
  if (replyTo_) {
    client_.sendTextReplying(room_->id, text, *replyTo_, host_.threadRoot);
  } else {
    client_.sendText(room_->id, text, std::nullopt, host_.threadRoot);
  }
}

// Ends any mode and empties the field. setTyping(false) withdraws the notice at once instead of
// leaving it to the idle timer, and the host hears of the send last, when the state is already
// reset.
void ComposerState::afterSend() {
  replyTo_.reset();
  editing_.reset();
  editOriginal_.clear();
  input_->clear();
  setTyping(false);
  rebuild();
  if (host_.onSent) host_.onSent();
}

Task<void> ComposerState::sendTextAsFile(std::string text) {
  // The text stays in the field until the file is delivered, so a failed upload loses nothing.
  const auto alive = life_.watch();
  // Everything the upload needs is copied into locals before the first suspension, because this
  // object may be gone when it resumes.
  const std::string name = textFileName(nowMs());
  const std::optional<std::string> reply = replyTo();
  const std::string roomId = room_->id;
  TolvekClient& client = client_;
  const std::optional<std::string> threadRoot = host_.threadRoot;
  fileSending_ = true;
  rebuild();
  // The exception is kept and handled further down, so success and failure both pass the alive
  // check before a member is touched.
  std::exception_ptr failure;
  try {
    co_await client.sendFile(roomId, name, "text/plain", text, reply, threadRoot);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  fileSending_ = false;
  if (failure) {
    const std::string message = name + ": " + errorText(failure);
    logE(kTag, "texto longo não enviado: " + errorText(failure));
    rebuild();
    if (host_.toast) host_.toast(message);
    co_return;
  }
  // If the user changed the text during the upload, the new text stays and only the reply is
  // dropped. The comparison trims because send() passed the text trimmed.
  if (trimmed(input_->literalText()) == text) {
    afterSend();
  } else {
    replyTo_.reset();
    rebuild();
    if (host_.onSent) host_.onSent();
  }
}

// Undoes one layer per call: an open popup, then a reply or edit, then the last attachment, and
// finally the composer itself through onClose. Leaving a reply keeps the typed text; leaving an
// edit clears it, since it is the old message's text.
void ComposerState::cancelCompose() {
  if (mentionOpen()) {
    dismissMention();
    return;
  }
  if (emojiOpen()) {
    dismissEmoji();
    return;
  }
  if (!replyTo_ && !editing_) {
    if (!attachments_.empty()) {
      std::erase(failed_, attachments_.back());
      attachments_.pop_back();
      rebuild();
    } else if (host_.onClose) {
      host_.onClose();
    }
    return;
  }
  const bool wasEditing = editing_.has_value();
  replyTo_.reset();
  editing_.reset();
  editOriginal_.clear();
  if (wasEditing) input_->clear();
  rebuild();
}

// ---- editing the last message ----

std::vector<const Message*> ComposerState::messages() const {
  if (host_.messages) return host_.messages();
  std::vector<const Message*> out;
  // A thread lists its root and the replies to it, a room only messages outside threads. The
  // pointers refer to the timeline's own elements, so use them before the timeline changes.
  for (const Message& m : room_->timeline) {
    if (host_.threadRoot) {
      if (m.eventId == *host_.threadRoot || (m.threadRoot && *m.threadRoot == *host_.threadRoot)) out.push_back(&m);
    } else if (!m.threadRoot) {
      out.push_back(&m);
    }
  }
  return out;
}

ComposerRowActions ComposerState::actionsFor(const Message& message) {
  if (host_.actionsFor) return host_.actionsFor(message);
  ComposerRowActions actions;
  const bool editable = message.sender == client_.myUserId() && !message.redacted && !message.media &&
                        !message.pending && !message.failed && !startsWith(message.eventId, "~") &&
                        (message.kind == MsgKind::text || message.kind == MsgKind::emote);
  if (editable) {
    // The id is captured, not the message, which may have moved or gone by the time the action
    // runs; it is then looked up again.
    const std::string id = message.eventId;
    actions.onEdit = [this, id] {
      if (const Message* m = room_->findMessage(id)) edit(*m);
    };
  }
  return actions;
}

bool ComposerState::canEditLast() const {
  // Up starts an edit only from an empty composer, so it can't overwrite typed text or strand
  // attachments.
  if (input_->length() != 0 || editing_ || !attachments_.empty() || mentionOpen() || emojiOpen()) return false;
  auto list = messages();
  // actionsFor() is not const because its actions change the composer; here they are only tested,
  // not run.
  auto* self = const_cast<ComposerState*>(this);
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (self->actionsFor(**it).onEdit) return true;
  return false;
}

void ComposerState::editLast() {
  auto list = messages();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    ComposerRowActions actions = actionsFor(**it);
    if (actions.onEdit) {
      actions.onEdit();
      return;
    }
  }
}

const Message* ComposerState::editedUntouched() const {
  // Changed text no longer counts as untouched, so the delete key then leaves the message alone.
  if (!editing_ || input_->literalText() != editOriginal_) return nullptr;
  for (const Message* m : messages())
    if (m->eventId == *editing_) return m;
  return nullptr;
}

void ComposerState::deleteEdited() {
  const Message* m = editedUntouched();
  if (!m) return;
  ComposerRowActions actions = actionsFor(*m);
  // The fallback in actionsFor() sets only onEdit, so deletion needs a host that supplies the
  // action.
  if (!actions.onDelete) return;
  spawn(kTag, deleteEditedNow(m->eventId, std::move(actions.onDelete)));
}

Task<void> ComposerState::deleteEditedNow(std::string eventId, std::function<Task<bool>()> onDelete) {
  const auto alive = life_.watch();
  const bool started = co_await onDelete();
  // While onDelete was awaited the user may have cancelled or begun another edit; the id check
  // keeps that newer state from being cleared.
  if (!alive || !started || !editing_ || *editing_ != eventId) co_return;
  editing_.reset();
  editOriginal_.clear();
  input_->clear();
  rebuild();
}

// ---- keys ----

bool ComposerState::handleKey(const KeyPress& press) {
  if (disposed_ || recording_) return false;
  const bool popup = mentionOpen() || emojiOpen();
  if (plainKey(press, keysym::kReturn) || plainKey(press, keysym::kKpEnter)) {
    // With an open popup Enter picks a row even when the preference says it doesn't send, because
    // send() handles picks first.
    if (!prefs_.enterSends() && !popup) return false;
    send();
    return true;
  }
  if (AppKeys::matches(press, AppKeys::sendAlways())) {
    send();
    return true;
  }
  if (plainKey(press, keysym::kEscape)) {
    cancelCompose();
    return true;
  }
  if (AppKeys::matches(press, AppKeys::bold())) {
    input_->toggleWrap("**");
    return true;
  }
  if (AppKeys::matches(press, AppKeys::italic())) {
    input_->toggleWrap("*");
    return true;
  }
  if (AppKeys::matches(press, AppKeys::code())) {
    input_->toggleWrap("`");
    return true;
  }
  const bool up = plainKey(press, keysym::kUp);
  const bool down = plainKey(press, keysym::kDown);
  if ((up || down) && mentionOpen()) {
    moveMention(up ? -1 : 1);
    return true;
  }
  if ((up || down) && emojiOpen()) {
    moveEmoji(up ? -1 : 1);
    return true;
  }
  // send() only picks here, since it returns after the pick while a popup is open.
  if (plainKey(press, keysym::kTab) && popup) {
    send();
    return true;
  }
  // Comes after the popup arrows. When there is nothing to edit, the press falls through to false
  // and stays with the caller.
  if (up && canEditLast()) {
    editLast();
    return true;
  }
  if (AppKeys::matches(press, AppKeys::deleteEdited()) && editedUntouched()) {
    deleteEdited();
    return true;
  }
  if (AppKeys::matches(press, AppKeys::undo())) {
    input_->undo();
    return true;
  }
  if (AppKeys::matches(press, AppKeys::redo())) {
    input_->redo();
    return true;
  }
  return false;
}

// ---- typing notices ----

void ComposerState::setTyping(bool typing) {
  if (host_.threadRoot || disposed_) return;
  if (typingTimer_) appClock().cancelTimer(*typingTimer_);
  typingTimer_.reset();
  const int64_t now = nowMs();
  // Tells the client when the state changes, and again when typing has gone on for kTypingRenewMs
  // since the last notice. Keys in between only restart the idle timer.
  if (typing != typingSent_ || (typing && now - typingSentAt_ >= kTypingRenewMs)) {
    client_.setTyping(room_->id, typing);
    typingSent_ = typing;
    typingSentAt_ = now;
  }
  if (typing) {
    typingTimer_ = appClock().startTimer(kTypingIdleMs, [this] {
      // This timer has already fired, so its handle is dropped before setTyping() would try to
      // cancel it.
      typingTimer_.reset();
      setTyping(false);
    });
  }
}

}  // namespace tolvek
