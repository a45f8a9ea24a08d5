// The composer's tray: files added from the picker, a drop or a paste, sent one after another
// when the user sends, and kept in the tray for a retry when they existed only in memory.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/app_log.h"
#include "base/text.h"
#include "chat/composer_state.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/media/attachment.h"
#include "core/media/media_library.h"
#include "core/model/media_policy.h"
#include "core/model/message.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {
constexpr const char* kTag = "composer";
}

// Matches by pointer, so two attachments of the same file are distinct entries. One that is not in
// the tray is left alone, and so are its failure mark and voice take.
void ComposerState::removeAttachment(const Attachment::Ptr& attachment) {
  const auto at = std::find(attachments_.begin(), attachments_.end(), attachment);
  if (at == attachments_.end()) return;
  attachments_.erase(at);
  std::erase(failed_, attachment);
  // A failed voice take that is discarded takes its file with it.
  std::erase_if(voiceTakes_, [&](const auto& take) {
    if (take.first != attachment) return false;
    // The error_code form of remove does not throw on a file system error, so the take is dropped
    // from the list even when its file can't be deleted.
    std::error_code ec;
    std::filesystem::remove(take.second.path, ec);
    return true;
  });
  rebuild();
}

bool ComposerState::failedAttachment(const Attachment::Ptr& attachment) const {
  return std::find(failed_.begin(), failed_.end(), attachment) != failed_.end();
}

// Only an attachment marked as failed is sent again. It leaves both lists first, so the tray
// doesn't show it while it is under way; sendTray's error handler puts in-memory bytes back if
// they fail once more. The retry carries no reply.
void ComposerState::retryAttachment(const Attachment::Ptr& attachment) {
  if (disposed_ || !failedAttachment(attachment)) return;
  std::erase(failed_, attachment);
  std::erase(attachments_, attachment);
  rebuild();
  for (auto it = voiceTakes_.begin(); it != voiceTakes_.end(); ++it)
    if (it->first == attachment) {
      // The take is copied out before erase destroys the entry, and the return ends the loop
      // because the iterator is no longer valid.
      VoiceTake take = it->second;
      voiceTakes_.erase(it);
      spawn(kTag, deliverVoice(attachment, std::move(take), std::nullopt));
      return;
    }
  deliverAttachments({attachment}, std::nullopt);
}

void ComposerState::tooBig(const Attachment::Ptr& attachment) {
  const std::string limit = MediaLibrary::humanSize(MediaPolicy::current.maxUpload(), L10n::current());
  if (host_.toast) host_.toast(attachment->name + tr(": maior que ", ": larger than ") + limit);
}

Task<void> ComposerState::addPaths(std::vector<std::string> paths, bool sendNow) {
  // The composer can end while this coroutine is suspended. The watch is a local, so it can be
  // asked after each co_await before any member is touched.
  const auto alive = life_.watch();
  std::vector<std::filesystem::path> files(paths.begin(), paths.end());
  std::function<void(const Attachment::Ptr&)> onTooBig = [this, alive](const Attachment::Ptr& a) {
    if (alive) tooBig(a);
  };
  auto list = co_await Attachment::fromPaths(std::move(files), std::move(onTooBig));
  // alive has to be tested first, because disposed_ is itself a member.
  if (!alive || disposed_ || list.empty()) co_return;
  if (!sendNow) {
    addAttachments(std::move(list));
    co_return;
  }
  // Sent at once: whatever is typed goes first as the caption, the files after it.
  const std::string caption = trimmed(input_->literalText());
  // Read before afterSend() clears the reply. A caption uses the reply up, so the files then go
  // without one; with no caption the files get it. While a message is being edited, the typed text
  // stays in the field and only the files go.
  std::optional<std::string> reply = replyTo();
  if (!caption.empty() && !editing_) {
    sendTextNow(caption);
    reply.reset();
    afterSend();
  }
  deliverAttachments(std::move(list), reply);
}

void ComposerState::deliverAttachments(std::vector<Attachment::Ptr> list, std::optional<std::string> replyTo) {
  if (list.empty()) return;
  // A host with its own sendAttachments takes over the whole delivery, and then neither
  // sendingBatches_ nor failed_ is touched here.
  if (host_.sendAttachments) {
    host_.sendAttachments(std::move(list), std::move(replyTo));
    return;
  }
  spawn(kTag, sendTray(std::move(list), std::move(replyTo)));
}

Task<void> ComposerState::sendTray(std::vector<Attachment::Ptr> list, std::optional<std::string> replyTo) {
  const auto alive = life_.watch();
  // The client reference and the copied ids let the send function below work without this object,
  // so files still waiting can go out after the composer has ended.
  TolvekClient& client = client_;
  const std::string roomId = room_->id;
  const std::optional<std::string> threadRoot = host_.threadRoot;
  // Shared by all calls of send: the first call empties it, so of three files the second and third
  // find no reply.
  auto reply = std::make_shared<std::optional<std::string>>(std::move(replyTo));
  // A count and not a flag, because batches can overlap: with two running, the first to finish
  // leaves 1.
  ++sendingBatches_;
  rebuild();
  std::function<Task<std::optional<MediaRef>>(const Attachment::Ptr&)> send =
      [&client, roomId, threadRoot, reply](const Attachment::Ptr& a) -> Task<std::optional<MediaRef>> {
    // Only the first message of the batch answers the replied one.
    std::optional<std::string> replyTo = std::exchange(*reply, std::nullopt);
    MediaRef ref;
    if (a->bytes) {
      ref = co_await client.sendFile(roomId, a->name, a->mimeType, *a->bytes, replyTo, threadRoot);
    } else {
      ref = co_await client.sendFilePath(roomId, a->name, a->mimeType, *a->path, a->size, replyTo, threadRoot);
    }
    co_return ref;
  };
  std::function<void(const Attachment::Ptr&, std::exception_ptr)> onError = [this, alive](const Attachment::Ptr& a,
                                                                                          std::exception_ptr e) {
    // Logged before the alive check because it uses no member, so a failure after the composer has
    // ended still leaves a trace.
    logE(kTag, "anexo não enviado: " + errorText(e, AppLocale::pt));
    if (!alive || disposed_) return;
    if (host_.toast) host_.toast(a->name + ": " + errorText(e));
    // A file on disk is still there to pick again; bytes from the clipboard would be lost.
    if (a->bytes && !failedAttachment(a)) {
      // Both lists are needed: attachments_ shows the file in the tray, and failed_ is what lets
      // retryAttachment accept it.
      failed_.push_back(a);
      attachments_.push_back(a);
      rebuild();
    }
  };
  co_await sendAttachments(std::move(list), client.library(), std::move(onError), std::move(send));
  if (!alive) co_return;
  --sendingBatches_;
  rebuild();
}

}  // namespace tolvek
