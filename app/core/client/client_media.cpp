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

namespace {

// Uploads a file first and then posts a room message that points at it, retrying the post under
// one transaction id. The senders converge on sendMedia, which builds the content and hands it to
// deliverMedia. A session ticket taken before the upload travels along and is checked after waits,
// so that a delivery ends with the session that began it. The rest serves downloaded media through
// short-lived cache objects over the client's own sets, and changes the user's picture locally
// before the profile request is answered.
constexpr std::string_view kClientMediaTag = "media";

}  // namespace

std::optional<ImageSize> TolvekClient::imageDimensions(std::string_view bytes) {
  return tolvek::imageDimensions(bytes);
}

std::string TolvekClient::mediaKey(std::string_view url, std::optional<int> thumb, bool crop) {
  return tolvek::mediaKey(url, thumb, crop);
}

std::filesystem::path TolvekClient::mediaCacheDir() const { return cacheDir / "media"; }

MediaCache TolvekClient::mediaCache() {
  // Downloads of a session that ended touch neither set: the next account starts with its own.
  MediaCache cache(mediaCacheDir(), mediaInFlight, failedMedia, sessionLife_.watch());
  // The callbacks capture this, so they watch the life of the client, while the cache itself is
  // given the life of the session.
  auto alive = life_.watch();
  cache.setOnReady([this, alive](const std::string& key) {
    if (alive) mediaReady.emit(key);
  });
  cache.setOnExpired([this, alive](const std::string& url) {
    if (alive) library().markExpired(url);
  });
  return cache;
}

// ---- sending ----

Task<MediaRef> TolvekClient::sendFile(std::string roomId, std::string fileName, std::string mimeType,
                                      std::string bytes, std::optional<std::string> replyTo,
                                      std::optional<std::string> threadRoot, std::optional<int64_t> durationMs,
                                      bool voice) {
  // The input is filled before the upload because the upload call moves the name, the type and the
  // bytes away. Size and dimensions could not be read from them afterwards.
  MediaContentInput input;
  input.fileName = fileName;
  input.mimeType = mimeType;
  input.size = static_cast<int64_t>(bytes.size());
  input.dimensions = tolvek::imageDimensions(bytes);
  input.durationMs = durationMs;
  input.voice = voice;
  const SessionTicket ticket = requireSession();
  UploadResult upload = co_await ticket.api().uploadMedia(std::move(fileName), std::move(mimeType), std::move(bytes));
  // The session may have ended during the upload. Without this check the message would go on to be
  // sent for a session that is over.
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
  // Only the name is moved here, as the input already holds its copy. The type is still needed
  // below to decide whether to look for image dimensions.
  UploadResult upload = co_await ticket.api().uploadFile(std::move(fileName), mimeType, file, size);
  if (!ticket.current()) throw signedOutError();
  if (startsWith(mimeType, "image/")) {
    // The file is never loaded whole for its dimensions: a worker reads at most the header prefix,
    // and the dimensions are parsed from that.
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
  // sendFile consumes the bytes, so a copy is kept for the library import that follows a
  // successful send.
  std::string kept = bytes;
  // A voice message that was not delivered never reaches the library as sent: sendFile fails first.
  MediaRef ref = co_await sendFile(std::move(roomId), std::move(fileName), std::string(kVoiceMimeType),
                                   std::move(bytes), std::move(replyTo), std::move(threadRoot), durationMs, true);
  // The message is already delivered at this point, so a client that is gone still yields the
  // reference and only the import is skipped.
  if (!alive) co_return ref;
  co_await library().importSentBytes(std::move(kept), ref);
  co_return ref;
}

Task<MediaRef> TolvekClient::sendMedia(SessionTicket ticket, std::string roomId, UploadResult upload,
                                       MediaContentInput input,
                                       std::optional<std::string> replyTo, std::optional<std::string> threadRoot) {
  // The id is made once, outside the retry loop. In Matrix a repeated transaction id marks the
  // same request, so a retry after a lost answer does not post the message twice.
  const std::string txnId = nextTxn();
  std::optional<std::string> target;
  // An id starting with "~" is local and means nothing to the server. A reply to such a message is
  // sent without the reply relation.
  if (replyTo && !startsWith(*replyTo, "~")) target = replyTo;
  auto r = room(roomId);
  // A thread relation takes precedence and carries the reply target inside it. A plain reply
  // relation is used only when there is no thread root or the room is not known.
  if (threadRoot && r) {
    input.relatesTo = threadRelationFor(*r, *threadRoot, target);
  } else if (target) {
    JsonObject relation = replyRelation(target);
    input.relatesTo = relation["m.relates_to"];
  }
  JsonObject content = mediaContent(upload, input);
  MediaRef ref = mediaRefFor(upload, input);
  co_await deliverMedia(std::move(ticket), std::move(roomId), txnId, std::move(content));
  co_return ref;
}

Task<void> TolvekClient::deliverMedia(SessionTicket ticket, std::string roomId, std::string txnId,
                                      JsonObject content) {
  JsonObject payload = content;
  // Client info is written over the content, so it wins where both have the same key.
  for (const auto& [key, value] : clientInfoFor(roomId)) payload[key] = value;
  // n counts the retries already made. The first try runs with n = 0 and the loop gives up when
  // try n = kMaxRetries fails, so a limit of 3 would mean four sends and three waits.
  for (int n = 0;; ++n) {
    const int64_t started = appClock().monotonicMs();
    // C++ does not allow co_await inside a catch handler, so the failure is stored there and the
    // wait for the next try happens after the block.
    std::exception_ptr failure;
    bool giveUp = false;
    try {
      co_await ticket.api().send(roomId, "m.room.message", txnId, payload);
      if (ticket.current() && onTelemetry) {
        auto r = room(roomId);
        std::string kind = "unknown";
        if (r) kind = r->isDirect ? "dm" : r->isChannel() ? "channel" : "group";
        JsonObject props;
        props["room_kind"] = kind;
        props["bytes"] = static_cast<int64_t>(utf16Length(optString(payload, "body").value_or("")));
        props["media"] = true;
        props["rtt_ms"] = appClock().monotonicMs() - started;
        onTelemetry("message_sent", props);
      }
      co_return;
    } catch (const ApiException& e) {
      // Only an API error can be classified as final and stop the loop at once. Other exceptions
      // are retried until the limit is reached.
      giveUp = DeliverySchedule::classify(e) == DeliverySchedule::Outcome::fail;
      logD(kClientMediaTag, "envio " + txnId + " falhou: " + e.what());
      failure = std::current_exception();
    } catch (const std::exception& e) {
      logD(kClientMediaTag, "envio " + txnId + " falhou: " + e.what());
      failure = std::current_exception();
    }
    // If the session ended while the request ran, the caller gets the error of that request. The
    // signed-out error below covers a session that ends during the wait.
    if (!ticket.current() || giveUp || n >= DeliverySchedule::kMaxRetries) std::rethrow_exception(failure);
    co_await sleepFor(DeliverySchedule::retryDelayMs(n));
    // A sign-out (or another account) ends the delivery: the message was not sent.
    if (!ticket.current()) throw signedOutError();
  }
}

// ---- the media cache ----

std::optional<std::filesystem::path> TolvekClient::mediaFile(const std::string& url, std::optional<int> thumb,
                                                              bool crop, bool retry) {
  return mediaCache().file(url, thumb, crop, retry, currentSession().sharedApi());
}

bool TolvekClient::mediaFailed(const std::string& url, std::optional<int> thumb, bool crop) const {
  return failedMedia.count(tolvek::mediaKey(url, thumb, crop)) > 0;
}

Task<void> TolvekClient::primeAvatarMedia(std::string url, std::string bytes) {
  MediaCache cache = mediaCache();
  co_await cache.prime(std::move(url), std::move(bytes));
}

bool TolvekClient::hasCachedAvatar(std::string_view url) const {
  const std::filesystem::path dir = mediaCacheDir();
  // An avatar counts as cached if it exists as the 96 or the 192 cropped thumbnail or as a primed
  // file, under one of the known extensions.
  for (const std::string& key : {tolvek::mediaKey(url, 96, true), tolvek::mediaKey(url, 192, true), primedKey(url)})
    for (std::string_view ext : kMediaExtensions)
      if (std::filesystem::exists(dir / (key + "." + std::string(ext)))) return true;
  return false;
}

Task<void> TolvekClient::primeAvatarInFlight(std::string url) {
  // primedAvatar holds bytes only while setAvatar is between its local change and the end of its
  // profile refresh. At other times this does nothing.
  if (!primedAvatar || hasCachedAvatar(url)) co_return;
  co_await primeAvatarMedia(std::move(url), *primedAvatar);
}

void TolvekClient::dropPrimedAvatar(std::string_view url) { mediaCache().dropPrimed(url); }

// ---- my avatar ----

Task<void> TolvekClient::setAvatar(std::string bytes) {
  const SessionTicket ticket = requireSession();
  std::string uri = co_await ticket.api().upload("avatar.png", "image/png", bytes);
  if (!ticket.current()) throw signedOutError();
  // The picture is stored under its new address before avatarUrl changes, so listeners told below
  // can already find it on disk.
  co_await primeAvatarMedia(uri, bytes);
  if (!ticket.current()) throw signedOutError();

  std::optional<std::string> previous = avatarUrl;
  avatarUrl = uri;
  profileRev.set(profileRev.value() + 1);
  notifyListeners();
  // The bytes stay available during the refresh below. If the server reports the picture under
  // another address, refreshProfile primes that address from them.
  primedAvatar = bytes;

  // attempt returns the failure as a value, so the ticket can be checked before the old picture is
  // restored.
  std::exception_ptr failure = co_await attempt(ticket.api().setAvatar(myUserId(), uri));
  // A sign-out took the account's picture with it; nothing may be put back over the next one.
  if (!ticket.current()) throw signedOutError();
  if (failure) {
    avatarUrl = previous;
    profileRev.set(profileRev.value() + 1);
    notifyListeners();
    primedAvatar.reset();
    std::rethrow_exception(failure);
  }

  // A failed refresh is reported to the caller but does not bring the old picture back, because
  // the server has already accepted the new one.
  failure = co_await attempt(refreshProfile());
  if (!ticket.current()) throw signedOutError();
  primedAvatar.reset();
  if (failure) std::rethrow_exception(failure);
  // When the refresh settled on a different address, the copy primed under the uploaded one is no
  // longer shown and is dropped.
  if (avatarUrl != uri) dropPrimedAvatar(uri);
}

Task<void> TolvekClient::removeAvatar() {
  auto alive = life_.watch();
  co_await api().setAvatar(myUserId(), "");
  if (!alive) co_return;
  co_await refreshProfile();
}

std::optional<std::string> TolvekClient::avatarOf(const std::string& userId, const Room* inRoom,
                                                  std::optional<std::string> hint) {
  // Without an own avatar the search goes on through the room records, as for other users.
  if (userId == myUserId() && avatarUrl) return avatarUrl;
  if (inRoom) {
    if (const Member* m = inRoom->member(userId); m && m->avatar) return m->avatar;
  }
  for (const auto& [id, r] : rooms) {
    if (const Member* m = r->member(userId); m && m->avatar) return m->avatar;
  }
  auto cached = profiles.find(userId);
  if (cached == profiles.end()) {
    // An unknown user gets the hint for now. The fetch raises the profile revision when it
    // finishes, which tells readers to ask again.
    fetchProfile(userId);
    return hint;
  }
  return cached->second.avatarUrl ? cached->second.avatarUrl : hint;
}

}  // namespace tolvek
