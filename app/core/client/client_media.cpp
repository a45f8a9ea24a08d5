// TolvekClient: media messages (files, images, voice), the media cache with one download per key,
// primed avatar files and my own avatar.
#include "core/api/api.h"
#include "core/api/error_text.h"
#include "base/app_log.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "core/media/media_library.h"
#include "core/model/room.h"
#include "core/model/threads.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

std::optional<ImageSize> TolvekClient::imageDimensions(std::string_view bytes) {
  return tolvek::imageDimensions(bytes);
}

std::string TolvekClient::mediaKey(std::string_view url, std::optional<int> thumb, bool crop) {
  return tolvek::mediaKey(url, thumb, crop);
}

std::filesystem::path TolvekClient::mediaCacheDir() const { return mediaCache_.dir(); }

// ---- sending ----

Task<MediaRef> TolvekClient::sendFile(std::string roomId, std::string fileName, std::string mimeType,
                                      std::string bytes, std::optional<std::string> replyTo,
                                      std::optional<std::string> threadRoot, std::optional<int64_t> durationMs,
                                      bool voice) {
  MediaContentInput input;
  input.fileName = fileName;
  input.mimeType = mimeType;
  input.size = static_cast<int64_t>(bytes.size());
  input.dimensions = tolvek::imageDimensions(bytes);
  input.durationMs = durationMs;
  input.voice = voice;
  const SessionTicket ticket = requireSession();
  UploadResult upload = co_await ticket.api().uploadMedia(std::move(fileName), std::move(mimeType), std::move(bytes));
  if (!ticket.current()) throw signedOutError();
  co_return co_await sendMedia(ticket, std::move(roomId), std::move(upload), std::move(input), std::move(replyTo),
                               std::move(threadRoot));
}

Task<MediaRef> TolvekClient::sendFilePath(std::string roomId, std::string fileName, std::string mimeType,
                                          std::filesystem::path file, int64_t size,
                                          std::optional<std::string> replyTo, std::optional<std::string> threadRoot) {
  MediaContentInput input;
  input.fileName = fileName;
  input.mimeType = mimeType;
  input.size = size;
  const SessionTicket ticket = requireSession();
  UploadResult upload = co_await ticket.api().uploadFile(std::move(fileName), mimeType, file, size);
  if (!ticket.current()) throw signedOutError();
  if (startsWith(mimeType, "image/")) {
    std::function<std::string()> read = [file] { return readFilePrefixNow(file, kImageHeaderBytes); };
    std::string head = co_await runOnWorker(std::move(read));
    if (!ticket.current()) throw signedOutError();
    input.dimensions = tolvek::imageDimensions(head);
  }
  co_return co_await sendMedia(ticket, std::move(roomId), std::move(upload), std::move(input), std::move(replyTo),
                               std::move(threadRoot));
}

Task<MediaRef> TolvekClient::sendVoice(std::string roomId, std::string fileName, std::string bytes,
                                       int64_t durationMs, std::optional<std::string> replyTo,
                                       std::optional<std::string> threadRoot) {
  auto alive = life_.watch();
  std::string kept = bytes;
  // A voice message that was not delivered never reaches the library as sent: sendFile fails first.
  MediaRef ref = co_await sendFile(std::move(roomId), std::move(fileName), std::string(kVoiceMimeType),
                                   std::move(bytes), std::move(replyTo), std::move(threadRoot), durationMs, true);
  if (!alive) co_return ref;
  co_await library().importSentBytes(std::move(kept), ref);
  co_return ref;
}

Task<MediaRef> TolvekClient::sendMedia(SessionTicket ticket, std::string roomId, UploadResult upload,
                                       MediaContentInput input, std::optional<std::string> replyTo,
                                       std::optional<std::string> threadRoot) {
  const std::string txnId = outbox_.nextTxn();
  std::optional<std::string> target;
  if (replyTo && !startsWith(*replyTo, "~")) target = replyTo;
  auto r = room(roomId);
  if (threadRoot && r) {
    input.relatesTo = threadRelationFor(*r, *threadRoot, target);
  } else if (target) {
    JsonObject relation = replyRelation(target);
    input.relatesTo = relation["m.relates_to"];
  }
  const JsonObject payload = withClientInfo(roomId, mediaContent(upload, input));
  MediaRef ref = mediaRefFor(upload, input);
  // A message that could not be delivered is a failure, never a sent file.
  Outbox::Sent sent = co_await outbox_.sendWithRetries(ticket, roomId, "m.room.message", txnId, payload);
  if (ticket.current()) reportSent(roomId, payload, sent.rttMs);
  co_return ref;
}

// ---- the media cache ----

std::optional<std::filesystem::path> TolvekClient::mediaFile(const std::string& url, std::optional<int> thumb,
                                                              bool crop, bool retry) {
  return mediaCache_.file(url, thumb, crop, retry, currentSession().sharedApi());
}

bool TolvekClient::mediaFailed(const std::string& url, std::optional<int> thumb, bool crop) const {
  return mediaCache_.failed(url, thumb, crop);
}

Task<void> TolvekClient::primeAvatarMedia(std::string url, std::string bytes) {
  co_await mediaCache_.prime(std::move(url), std::move(bytes));
}

bool TolvekClient::hasCachedAvatar(std::string_view url) const { return mediaCache_.hasCachedAvatar(url); }

Task<void> TolvekClient::primeAvatarInFlight(std::string url) {
  if (!primedAvatar_ || hasCachedAvatar(url)) co_return;
  co_await primeAvatarMedia(std::move(url), *primedAvatar_);
}

void TolvekClient::dropPrimedAvatar(std::string_view url) { mediaCache_.dropPrimed(url); }

// ---- my avatar ----

Task<void> TolvekClient::setAvatar(std::string bytes) {
  const SessionTicket ticket = requireSession();
  std::string uri = co_await ticket.api().upload("avatar.png", "image/png", bytes);
  if (!ticket.current()) throw signedOutError();
  co_await primeAvatarMedia(uri, bytes);
  if (!ticket.current()) throw signedOutError();

  std::optional<std::string> previous = avatarUrl_;
  avatarUrl_ = uri;
  profileRev_.set(profileRev_.value() + 1);
  notifyListeners();
  primedAvatar_ = bytes;

  std::exception_ptr failure = co_await attempt(ticket.api().setAvatar(myUserId(), uri));
  // A sign-out took the account's picture with it; nothing may be put back over the next one.
  if (!ticket.current()) throw signedOutError();
  if (failure) {
    avatarUrl_ = previous;
    profileRev_.set(profileRev_.value() + 1);
    notifyListeners();
    primedAvatar_.reset();
    std::rethrow_exception(failure);
  }

  failure = co_await attempt(refreshProfile());
  if (!ticket.current()) throw signedOutError();
  primedAvatar_.reset();
  if (failure) std::rethrow_exception(failure);
  if (avatarUrl_ != uri) dropPrimedAvatar(uri);
}

Task<void> TolvekClient::removeAvatar() {
  auto alive = life_.watch();
  co_await api().setAvatar(myUserId(), "");
  if (!alive) co_return;
  co_await refreshProfile();
}

std::optional<std::string> TolvekClient::avatarOf(const std::string& userId, const Room* inRoom,
                                                  std::optional<std::string> hint) {
  if (userId == myUserId() && avatarUrl_) return avatarUrl_;
  if (inRoom) {
    if (const Member* m = inRoom->member(userId); m && m->avatar) return m->avatar;
  }
  for (const auto& [id, r] : rooms_) {
    if (const Member* m = r->member(userId); m && m->avatar) return m->avatar;
  }
  const CachedProfile* cached = profiles_.find(userId);
  if (!cached) {
    fetchProfile(userId);
    return hint;
  }
  return cached->avatarUrl ? cached->avatarUrl : hint;
}

}  // namespace tolvek
