// Api: the client's whole connection to the homeserver. One object per signed-in session (or a
// short-lived one without a token for sign-in and sign-up). It builds URLs and headers, runs
// every request with an explicit time-out on the GLib main loop, reports the timing of ordinary
// requests, and turns every answer into JSON or an ApiException. It never retries.
//
// Every value placed into a request path is percent-encoded as one path segment and every query
// value is encoded, so an id can never change which resource a request reaches.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/api_exception.h"
#include "core/api/api_io.h"
#include "core/api/api_records.h"
#include "base/json.h"
#include "base/fast_json.h"
#include "base/json_document.h"
#include "base/task.h"
#include "core/model/session.h"

namespace tolvek {

struct GroupStructure;
class MediaPolicy;

// Query parameters in the order they are sent.
using QueryList = std::vector<std::pair<std::string, std::string>>;
// Download progress: bytes received so far, declared total (or none).
using DownloadProgress = std::function<void(int64_t received, std::optional<int64_t> total)>;

class Api {
 public:
  using TimingHook = std::function<void(const std::string& method, const std::string& path, int64_t elapsedMs,
                                        int status)>;
  // Process-wide hooks; installed once, only called here.
  static TimingHook onTiming;
  static std::function<void()> onEmailUnverified;

  static constexpr int64_t kRequestTimeoutMs = 30000;
  static constexpr int64_t kMaxDownloadBytes = 104857600;  // 100 MiB, accepted exactly
  static constexpr int64_t kMaxAnswerBytes = 268435456;    // 256 MiB, the cap of any other answer

  // base URL: scheme, host, optional port, no trailing "/".
  explicit Api(std::string baseUrl, std::optional<std::string> token = std::nullopt);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  const std::string hs;
  const std::optional<std::string> token;

  // Closes both clients by force; every later request fails with "M_NETWORK".
  void close();

  // The five ordinary requests: 30 s time-out, timed, answers through the common handling.
  Task<Json> get(std::string path, std::optional<QueryList> query = std::nullopt);
  Task<Json> post(std::string path, Json body);
  Task<Json> put(std::string path, Json body);
  Task<Json> patch(std::string path, Json body);
  Task<Json> del(std::string path);  // DELETE

  // The headers of a request without a body: the authorization alone when a token is set.
  Headers authHeaders() const { return headers(false); }

  // The sync long poll, on its own client; time-out = server time-out + 30 s. The answer (an
  // object) comes as a fast document that owns its values: what is kept from it is copied out.
  Task<FastJsonDocument> syncDocument(std::optional<std::string> since, int64_t serverTimeoutMs, bool fullPresence);
  // The same answer as an object that shares its parse's arena.
  Task<JsonObject> sync(std::optional<std::string> since, int64_t serverTimeoutMs, bool fullPresence);

  Task<UploadResult> uploadMedia(std::string fileName, std::string contentType, std::string bytes);
  Task<std::string> upload(std::string fileName, std::string contentType, std::string bytes);
  Task<UploadResult> uploadFile(std::string fileName, std::string contentType, std::filesystem::path file,
                                int64_t length);
  // 300 s plus one second per whole 128 KiB.
  static std::chrono::milliseconds uploadTimeout(int64_t bytes);

  // The body of a media URL (at most 100 MiB). Failures without an answer arrive as NetworkError.
  Task<std::string> download(std::string url);
  // Streams the body into file (through "<file>.part"), at most 100 MiB.
  Task<void> downloadTo(std::string url, std::filesystem::path file, DownloadProgress progress = {});

  // Full URL of an "mxc://<server>/<media id>" URI, or none for anything else.
  std::optional<std::string> mediaUri(std::string_view mxc, std::optional<int> thumb = std::nullopt,
                                      bool crop = true) const;
  std::optional<std::string> previewMediaUri(std::string_view path) const;

  // Finds the homeserver of what the user typed; ApiException "M_UNKNOWN" when none answers.
  static Task<std::string> discover(std::string input);
  // The URLs discovery tries for an input, in order.
  static std::vector<std::string> discoveryCandidates(std::string_view input);
  // Whether a base URL learnt from a server may be adopted: https, or http on a loopback host.
  static bool acceptableBaseUrl(std::string_view url);
  // Time of the second of two GETs, or none on any failure.
  static Task<std::optional<std::chrono::microseconds>> probe(std::string url);

  // ---- sign-in and registration (static, unauthenticated) ----
  static Task<Session> login(std::string baseUrl, std::string user, std::string password,
                             std::string deviceName);
  static Task<Session> loginWithToken(std::string baseUrl, std::string loginToken, std::string deviceName);
  static Task<Session> registerAccount(std::string baseUrl, std::string username, std::string password,
                                       std::string deviceName, std::string inviteCode, std::string email);

  Task<void> logout();
  Task<JsonObject> whoami();

  // ---- the product's sign-up flow (static, unauthenticated) ----
  static Task<std::set<std::string>> features(std::string baseUrl);
  static Task<void> usernameAvailable(std::string baseUrl, std::string username);
  static Task<SignupStart> signupStart(std::string baseUrl, std::string email, std::string lang,
                                       std::string username);
  static Task<SignupStatus> signupStatus(std::string baseUrl, std::string token);
  static Task<Session> signupActivate(std::string baseUrl, std::string token, std::string password,
                                      std::string deviceName);
  static Task<void> signupResend(std::string baseUrl, std::string account);
  static Task<void> signupInvite(std::string baseUrl, std::string account, std::string code);

  // ---- e-mail of the signed-in account ----
  Task<EmailStatus> emailStatus();
  Task<std::optional<std::string>> setEmail(std::string email);
  Task<std::optional<std::string>> resendEmail();

  // ---- profile and account data ----
  Task<JsonObject> profile(std::string userId);
  Task<void> setDisplayName(std::string userId, std::string name);
  Task<void> setAvatar(std::string userId, std::string contentUri);
  Task<void> setAccountData(std::string userId, std::string type, JsonObject content);

  // ---- badges and invite codes ----
  Task<MyBadges> myBadges();
  Task<MyBadges> setMyBadges(std::vector<std::string> badgeIds);
  Task<std::vector<JsonObject>> invites();

  // ---- administration ----
  Task<std::vector<AdminInviteCode>> adminInvites();
  Task<std::vector<AdminInviteCode>> adminCreateInvites(int64_t count, std::string label, int64_t uses);
  Task<AdminInviteCode> adminDeactivateInvite(std::string code);
  Task<std::vector<AdminUserHit>> adminSearchUsers(std::string text);
  Task<AdminUserHit> adminSetBot(std::string userId, bool isBot);
  Task<AdminUserHit> adminSetBadges(std::string userId, std::vector<std::string> badgeIds);
  Task<BotCredentials> adminCreateBot(std::string username, std::string displayName);

  // ---- timeline and events ----
  Task<JsonObject> messages(std::string roomId, std::optional<std::string> from = std::nullopt);
  Task<std::string> send(std::string roomId, std::string eventType, std::string txnId, JsonObject content);
  Task<Json> sendState(std::string roomId, std::string eventType, std::string stateKey, JsonObject content);
  Task<void> redact(std::string roomId, std::string eventId, std::string txnId);
  Task<void> typing(std::string roomId, std::string userId, bool typing);
  Task<void> readReceipt(std::string roomId, std::string eventId);
  Task<JsonObject> threadReplies(std::string roomId, std::string rootEventId,
                                 std::optional<std::string> from = std::nullopt);
  Task<JsonObject> roomContext(std::string roomId, std::string eventId, int64_t limit);
  // The path of a room's full state ("/_matrix/client/v3/rooms/<room>/state"), read with get().
  static std::string roomStatePath(std::string_view roomId);

  // ---- rooms and membership ----
  Task<std::string> createRoom(JsonObject creation);
  Task<void> join(std::string roomIdOrAlias);
  Task<void> leave(std::string roomId);
  Task<void> forget(std::string roomId);
  Task<void> invite(std::string roomId, std::string userId);
  Task<void> kick(std::string roomId, std::string userId);

  // ---- directories ----
  Task<PublicRoomsPage> publicRooms(std::optional<std::string> search = std::nullopt,
                                    std::optional<std::string> since = std::nullopt);
  Task<std::vector<UserHit>> searchUsers(std::string text);

  // ---- groups ----
  Task<std::string> createChannel(std::string groupId, std::optional<std::string> categoryId, std::string kind,
                                  std::string name);
  Task<std::string> createCategory(std::string groupId, std::string name);
  Task<void> renameChannel(std::string groupId, std::string channelId, std::string name);
  Task<void> deleteChannel(std::string groupId, std::string channelId);
  Task<void> renameCategory(std::string groupId, std::string categoryId, std::string name);
  Task<void> deleteCategory(std::string groupId, std::string categoryId);
  Task<void> putGroupStructure(std::string groupId, const GroupStructure& structure);

  // ---- invite links ----
  Task<InviteLink> createRoomInviteLink(std::string roomId);
  Task<std::vector<InviteLink>> roomInviteLinks(std::string roomId);
  Task<void> revokeInviteLink(std::string code);
  Task<InvitePreview> invitePreview(std::string code);
  Task<JsonObject> joinInvite(std::string code);
  static std::vector<InviteLink> parseInviteLinks(const Json& answer);

  // ---- search and link previews ----
  struct SearchQuery {
    std::string scope;  // "room", "group", "dms", "community"
    std::optional<std::string> id;
    std::string q;
    std::optional<std::string> from;
    std::string order = "recent";  // or "relevant"
    std::optional<std::string> sender;
    std::optional<int64_t> before;
    std::optional<int64_t> after;
    std::optional<std::string> has;
  };
  Task<JsonObject> search(SearchQuery query);
  Task<JsonObject> linkPreview(std::string url);

  // ---- media ----
  Task<std::optional<MediaPolicy>> mediaPolicy();

  // ---- calls ----
  Task<std::vector<RtcRegion>> rtcRegions();
  Task<RtcToken> rtcToken(std::string roomId, std::optional<std::string> regionId);

  // ---- reports ----
  Task<void> sendDiagnostics(JsonObject report);
  Task<std::string> sendDiagnosticsWithId(JsonObject report);
  Task<void> sendTelemetry(JsonObject batch);

  // {"email": text} when the text holds "@", else {"username": text}.
  static JsonObject accountField(std::string_view text);

 private:
  // Full URL of a path (and query).
  std::string url(std::string_view path, const std::optional<QueryList>& query = std::nullopt) const;
  Headers headers(bool json = true) const;
  Task<Json> request(std::string method, std::string path, std::optional<QueryList> query,
                     std::optional<Json> body);
  // Sends on the request client under one deadline and reads the whole body; an answer over
  // kMaxAnswerBytes fails with answerTooLarge().
  struct Exchange {
    int status = 0;
    std::string body;
  };
  static Task<Exchange> exchange(std::shared_ptr<IoClient> client, IoRequest request, int64_t timeoutMs);
  // The sync request on the sync client; the answer as it came.
  Task<Exchange> syncExchange(std::optional<std::string> since, int64_t serverTimeoutMs, bool fullPresence);
  // The common answer handling: JSON on 2xx, ApiException otherwise. An answer of a product
  // path that says the route does not exist (404, 405 or 501 without a Matrix error, or any
  // "M_UNRECOGNIZED") fails as unsupported by the server (ApiException::isUnsupportedByServer).
  static Json finish(const Exchange& answer, std::string_view path = {});
  // The same handling with the JSON of a 2xx answer parsed into a fast document.
  static FastJsonDocument finishDocument(Exchange answer);
  static ApiException networkError();
  static ApiException answerTooLarge();
  static Session sessionFrom(const std::string& baseUrl, const Json& answer);
  static Task<Session> registerOn(Api& api, std::string username, std::string password, std::string deviceName,
                                  std::string inviteCode, std::string email);

  std::shared_ptr<IoClient> client_;
  std::shared_ptr<IoClient> syncClient_;
};

// The errcode of an error body, or none.
std::optional<std::string> mediaErrorCode(std::string_view body);

}  // namespace tolvek
