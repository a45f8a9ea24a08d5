// TolvekClient: the one object that owns the user's account for the whole run. It holds the
// session and its Api, the rooms and every piece of per-account state; it signs in and out,
// runs the sync loop, keeps presence, and sends messages with a local echo and retries.
//
// Rooms and the other public fields are read directly by the screens; whoever changes them
// announces it through notifyListeners() and roomChanged.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/api_records.h"
#include "base/json.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/client/call_membership.h"
#include "core/client/deep_links.h"
#include "core/client/session_ticket.h"
#include "core/model/friends.h"
#include "core/media/media_cache.h"
#include "core/media/media_helpers.h"
#include "core/model/room_map.h"
#include "l10n/l10n_choice.h"
#include "core/model/onboarding_state.h"
#include "core/model/emote_pack.h"
#include "core/model/message.h"
#include "core/model/room_list.h"
#include "core/model/presence.h"
#include "core/model/session.h"
#include "core/store/store.h"

namespace tolvek {

class Api;
class ApiException;
class Drafts;
class MediaLibrary;
class Room;
class SecretStore;
struct Message;

// State of the sync connection: no sync token yet, answering, or failing.
enum class Connection { starting, online, offline };

// What the profile cache knows of another user.
struct CachedProfile {
  std::optional<std::string> avatarUrl;
  std::optional<std::string> displayname;
  bool plus = false;
  bool failed = false;  // the last fetch failed
};

// A notifier of a JSON object that speaks on every set, also when the value is equal.
class JsonObjectNotifier {
 public:
  const std::optional<JsonObject>& value() const { return value_; }
  void set(std::optional<JsonObject> v) {
    value_ = std::move(v);
    signal_.emit();
  }
  [[nodiscard]] Subscription listen(std::function<void()> fn) {
    return Subscription(sigc::connection(signal_.connect(std::move(fn))));
  }

 private:
  std::optional<JsonObject> value_;
  sigc::signal<void()> signal_;
};

// When a message delivery sends again and when it gives up.
struct DeliverySchedule {
  static constexpr int kMaxRetries = 6;
  // The wait before retry n + 1 (n counts the retries already made): 400 ms times 2 to the
  // power of min(n + 1, 5), so 800, 1600, 3200, 6400, 12800, 12800 ms.
  static int64_t retryDelayMs(int n);
  enum class Outcome { retry, fail, abandon };
  // What a failed send leads to: a token rejection abandons (the sync loop signs out), a network
  // failure, a server error or rate limiting is retried, any other refusal fails at once.
  static Outcome classify(const ApiException& e);
};

class TolvekClient : public ChangeNotifier {
 public:
  using ClientInfoHook = std::function<std::optional<JsonObject>()>;
  using TelemetryHook = std::function<void(const std::string& name, const JsonObject& props)>;

  static constexpr std::string_view kDeviceName = "Tolvek (Linux)";
  static constexpr int64_t kSyncTimeoutMs = 30000;
  static constexpr int64_t kSyncBackoffStartMs = 500;
  static constexpr int64_t kSyncBackoffMaxMs = 20000;

  // Nothing is read from disk until open(). The first form keeps the token in the desktop's
  // secret store; the second uses the given one (which must outlive the client).
  TolvekClient(std::filesystem::path dataDir, std::filesystem::path cacheDir);
  TolvekClient(std::filesystem::path dataDir, std::filesystem::path cacheDir, SecretStore& secrets);
  ~TolvekClient() override;
  TolvekClient(const TolvekClient&) = delete;
  TolvekClient& operator=(const TolvekClient&) = delete;

 private:
  std::unique_ptr<SecretStore> ownSecrets_;  // declared first: the store refers to it

 public:
  const std::filesystem::path dataDir;
  const std::filesystem::path cacheDir;
  Store store;
  // Application information mixed into messages sent to bots ("version", "build", "os", ...).
  ClientInfoHook clientInfo;
  // Where usage events go ("message_sent"); set by the start-up code.
  TelemetryHook onTelemetry;

  // ---- the account's state ----
  std::optional<Session> session;
  RoomMap rooms;
  std::set<std::string> directIds;
  std::set<std::string> hiddenIds;
  std::vector<std::string> groupOrder;
  std::vector<std::string> dmOrder;
  Connection connection = Connection::starting;
  std::optional<std::string> displayname;
  std::optional<std::string> avatarUrl;
  bool plus = false;
  Presence presence = Presence::online;
  std::map<std::string, Presence> presences;
  std::set<std::string> presenceSeen;
  ValueNotifier<int64_t> presenceRev{0};
  ValueNotifier<AppLocale> locale{AppLocale::system};
  ValueNotifier<double> uiScale{1.0};
  JsonObjectNotifier communities;
  ValueNotifier<int64_t> communityInboxUnread{0};
  ValueNotifier<std::optional<OnboardingState>> onboarding;
  ValueNotifier<bool> isAdmin{false};
  ValueNotifier<bool> isDeveloper{false};
  Broadcast<std::string> roomChanged;
  Broadcast<std::string> mediaReady;
  Broadcast<std::string> notices;
  int64_t syncGeneration = 0;
  int64_t txnCounter;
  std::set<std::string> mediaInFlight;
  std::map<std::string, std::string> signupBases;
  std::optional<std::string> primedAvatar;
  ValueNotifier<int64_t> profileRev{0};
  std::map<std::string, CachedProfile> profiles;
  std::set<std::string> profileFetches;
  std::set<std::string> failedMedia;

  // The media download library, made on first use.
  MediaLibrary& library();
  // The composer drafts, made on first use.
  Drafts& drafts();
  // The current Api; throws ApiException 0 "M_LOGGED_OUT" when signed out.
  Api& api() const;
  // The current Api, or none when signed out.
  std::shared_ptr<Api> currentApi() const { return api_; }
  std::string myUserId() const { return session ? session->userId : std::string(); }
  std::shared_ptr<Room> room(std::string_view roomId) const;

  // ---- start-up, sign-in and sign-up ----
  Task<void> open();
  Task<void> login(std::string server, std::string user, std::string password);
  Task<void> registerAccount(std::string server, std::string username, std::string password,
                             std::string email, std::string inviteCode);
  Task<void> loginWithToken(std::string token);
  Task<bool> supportsSignup(std::string server);
  Task<void> checkUsername(std::string server, std::string username);
  Task<SignupStart> signupStart(std::string server, std::string email, std::string username);
  Task<void> signupResend(std::string server, std::string account);
  Task<void> signupInvite(std::string server, std::string account, std::string code);
  Task<SignupStatus> signupStatus(std::string server, std::string token);
  Task<void> activateSignup(std::string server, std::string token, std::string password);

  // ---- e-mail verification ----
  Task<EmailStatus> emailStatus();
  Task<std::optional<std::string>> resendEmail();
  Task<std::optional<std::string>> setEmail(std::string email);
  void markEmailVerified(std::optional<std::string> email = std::nullopt);

  // ---- account and settings ----
  Task<void> refreshAccount();
  Task<void> logout();
  Task<void> setLocale(AppLocale value);
  Task<void> setUiScale(double scale);
  Task<void> refreshMediaPolicy();
  // Sets the first-run guide's progress, puts it to the account data (not awaited) and stores it.
  Task<void> setOnboarding(OnboardingState state);

  // ---- sync ----
  // Starts (or restarts) the sync loop; returns at once.
  void startSync();

  // ---- presence ----
  bool applyPresenceEvents(const Json& events);
  Presence presenceOf(std::string_view userId) const;
  Task<void> setPresence(Presence value);
  // False when the desktop's secret store refused the token: this sign-in lasts for this run
  // only and the next start is signed out. Listeners hear when it turns false.
  bool signInRemembered() const { return !store.sessionOnlyForThisRun(); }
  bool hereReachable() const { return presence == Presence::online || presence == Presence::away; }

  // ---- rooms ----
  Task<void> unhideRoom(std::string roomId);

  // ---- sending ----
  void sendText(std::string roomId, std::string text, std::optional<std::string> replyTo = std::nullopt,
                std::optional<std::string> threadRoot = std::nullopt);
  Task<void> editMessage(std::string roomId, std::string eventId, std::string text);
  void retry(std::string roomId, std::string txnId);
  Task<void> redact(std::string roomId, std::string eventId);
  static JsonObject replyRelation(const std::optional<std::string>& eventId);

  // ---- media, avatars, friends, profiles, calls and app links (client_media.cpp,
  // client_friends.cpp, client_calls.cpp, client_links.cpp) ----
  // Uploads the bytes and sends them as a media message; fails with the upload's or the
  // delivery's ApiException (a message that could not be delivered is never reported as sent).
  Task<MediaRef> sendFile(std::string roomId, std::string fileName, std::string mimeType, std::string bytes,
                          std::optional<std::string> replyTo = std::nullopt,
                          std::optional<std::string> threadRoot = std::nullopt,
                          std::optional<int64_t> durationMs = std::nullopt, bool voice = false);
  // The same for a file on disk, streamed; images are measured from their first 256 KiB.
  Task<MediaRef> sendFilePath(std::string roomId, std::string fileName, std::string mimeType,
                              std::filesystem::path file, int64_t size,
                              std::optional<std::string> replyTo = std::nullopt,
                              std::optional<std::string> threadRoot = std::nullopt);
  // A voice message ("audio/wav"); once delivered, the bytes go into the media library.
  Task<MediaRef> sendVoice(std::string roomId, std::string fileName, std::string bytes, int64_t durationMs,
                           std::optional<std::string> replyTo = std::nullopt,
                           std::optional<std::string> threadRoot = std::nullopt);
  static std::optional<ImageSize> imageDimensions(std::string_view bytes);
  static std::string mediaKey(std::string_view url, std::optional<int> thumb = std::nullopt, bool crop = true);
  // <cache>/media
  std::filesystem::path mediaCacheDir() const;
  // The cached file at once, or none (a download may start; its end comes on mediaReady).
  std::optional<std::filesystem::path> mediaFile(const std::string& url, std::optional<int> thumb = std::nullopt,
                                                 bool crop = true, bool retry = false);
  bool mediaFailed(const std::string& url, std::optional<int> thumb = std::nullopt, bool crop = true) const;
  Task<void> primeAvatarMedia(std::string url, std::string bytes);
  // Primes url with the avatar bytes setAvatar is still busy with, when nothing is cached for it.
  Task<void> primeAvatarInFlight(std::string url);
  bool hasCachedAvatar(std::string_view url) const;
  void dropPrimedAvatar(std::string_view url);
  Task<void> setAvatar(std::string bytes);
  Task<void> removeAvatar();
  std::optional<std::string> avatarOf(const std::string& userId, const Room* room = nullptr,
                                      std::optional<std::string> hint = std::nullopt);

  std::vector<Friend> friends() const;
  bool isFriendRoom(const Room& room) const;
  Task<FriendState> addFriend(std::string userId);
  Task<std::string> openDm(std::string userId);
  std::string nameOf(std::string_view userId, const Room* room = nullptr) const;
  std::string handleOf(std::string_view userId, const Room* room = nullptr) const;
  const Member* memberOf(std::string_view userId, const Room* room) const;
  bool isPlusOf(std::string_view userId, const Room* room) const;
  std::string myName() const;
  std::string myHandle() const;
  Task<void> refreshProfile();
  Task<void> setDisplayName(std::string name);
  Task<std::vector<UserHit>> searchUsers(std::string term);
  // Starts a background fetch of the user's profile unless one is cached or running.
  void fetchProfile(const std::string& userId);

  Task<void> setCallMember(std::string roomId, bool joined, CallMemberState state = {});
  bool hasStaleCallMember(const Room& room) const;
  Task<void> refreshCallMembers();
  Task<RtcToken> rtcToken(std::string roomId);
  std::optional<std::string> regionPreference() const;
  Task<void> setRegionPreference(std::optional<std::string> regionId);

  // What the login-token links need of this client; the functions may outlive the client.
  LoginLinkTarget loginLinkTarget();
  // ---- end of media, avatars, friends, profiles, calls and app links ----

  // ---- Reactions, pins and read state ----
  // The replies of a thread as fetched from the server, and its root when it could be found.
  struct ThreadPage {
    std::vector<Message> replies;
    std::optional<Message> root;
  };
  // Toggles my reaction with key on a message; failures become notices.
  Task<void> react(std::string roomId, std::string eventId, std::string key);
  // Removes my confirmed reaction; failures become notices.
  Task<void> unreact(std::string roomId, std::string eventId, std::string key);
  // The user's recent emoji (at most 4 stored) followed by the defaults it lacks.
  std::vector<std::string> recentEmojis() const;
  // Moves key to the front of the recent emoji and stores the first 4.
  Task<void> touchRecent(std::string key);
  Task<void> setPinned(std::string roomId, std::string eventId, bool pinned);
  void setTyping(std::string roomId, bool typing);
  void markRead(std::string roomId);
  void markThreadRead(std::string roomId, std::string threadRoot);
  // Loads one page of older history; gives the number of messages added.
  Task<int> loadMore(std::string roomId);
  Task<ThreadPage> fetchThread(std::string roomId, std::string threadRoot);
  Task<std::optional<Message>> fetchMessage(std::string roomId, std::string eventId);

  // ---- Room list and ordering ----
  RoomRefs roomList() const;
  RoomRefs channelsOf(std::string_view groupId) const;
  int64_t groupActivity(const Room& group) const;
  int64_t groupUnread(std::string_view groupId) const;
  std::optional<std::string> hubOf(std::string_view roomId) const;
  static std::string channelName(const Room& room);
  std::vector<ChannelTarget> channelTargetsFor(const Room& room) const;
  RoomRefs orderedGroups() const;
  RoomRefs orderedDirect(const RoomRefs& direct) const;
  Task<void> setGroupOrder(std::vector<std::string> ids);
  Task<void> setDmOrder(std::vector<std::string> ids);
  Task<void> hideRoom(std::string roomId);

  // ---- Room and group operations ----
  Task<std::string> createGroup(std::string name, std::vector<std::string> invite);
  // True once the room is joined here; false after 15 s.
  Task<bool> waitForRoom(std::string roomId);
  Task<void> joinRoom(std::string roomIdOrAlias);
  Task<void> leave(std::string roomId);
  Task<void> kick(std::string roomId, std::string userId);
  Task<void> setTopic(std::string roomId, std::string topic);
  Task<void> renameRoom(std::string roomId, std::string name);
  // New picture bytes, or none to clear it.
  Task<void> setRoomAvatar(std::string roomId, std::optional<std::string> bytes);
  Task<void> addRoomEmote(std::string roomId, std::string shortcode, std::string bytes, std::string fileName,
                          std::string contentType);
  Task<void> removeRoomEmote(std::string roomId, std::string shortcode);
  // A limit, or none for no limit.
  Task<void> setVoiceLimit(std::string roomId, std::optional<int64_t> limit);
  Task<PublicRoomsPage> publicRooms(std::optional<std::string> term, std::optional<std::string> since);

 private:
  // One-time repairs started by open(): room kinds learnt from the server, history paging
  // re-opened for rooms that lost it.
  Task<void> refreshRoomKinds();
  void reopenHistory();
  // The rooms of list that are still in the map as the same objects: a room left, removed or
  // joined again while the caller waited is not written again.
  std::vector<const Room*> stillHeld(const RoomRefs& list) const;
  // Puts an account-data event of the session signed in now, in the background; a failure is
  // logged under tag.
  void putAccountDataLater(std::string_view tag, std::string type, JsonObject content);
  void setRoomAvatarLocally(Room& room, std::optional<std::string> url);
  Task<void> setRoomEmotes(std::shared_ptr<Room> room, EmotePack pack);
  // End of the reactions, room list and room operations block.

 private:
  // Store writes of this class go through these: each waits for its write and then for the next
  // turn of the main loop, so the file queue that finished the write has settled before the
  // next write to the same file is queued.
  Task<void> storeSetting(std::string key, std::string text);
  static Task<void> nextTurn();

  // The ticket of the session signed in now; one of no session while signed out or signing out.
  SessionTicket currentSession() const;
  // The same, but throws the signed-out ApiException instead of giving a ticket of no session.
  SessionTicket requireSession() const;

  // lifecycle
  void loadLocale();
  void install(Session session);
  void applyEmailFields(std::optional<std::string> email, bool verified);
  void onEmailUnverified();
  Task<std::string> signupBase(std::string input);
  void storeSessionLater();
  void clearAccountState();
  void failAbandonedEchoes();
  // A sign-in waits for a sign-out still talking to the server, so that the new account never
  // shares the store with what is left of the old one.
  Task<void> afterSignOut();
  void endSignOut();
  bool signingOut_ = false;
  std::vector<Completion<void>> signOutWaiters_;

  // sync
  Task<void> syncLoop(int64_t generation);
  // Applies one response; false when a sign-out or another session or loop took over while it
  // ran, in which case the rest of the response was dropped.
  Task<bool> apply(Json response, std::optional<std::string> nextBatch, int64_t generation, SessionTicket ticket);
  // One global account-data event; gives the Store write it asks for, if any.
  std::optional<std::pair<std::string, std::string>> applyAccountData(const Json& event, bool& presenceFlag,
                                                                      bool& orderFlag);

  // My reaction events whose redaction is on its way; the sync does not put them back.
  std::set<std::string, std::less<>> reactionsBeingRemoved_;

  // presence
  void setPeer(const std::string& userId, Presence value);

  // rooms and names
  Task<void> saveHidden();
  Task<bool> seedGroupOrder();
  void refreshMyName();

  // sending
  std::string nextTxn();
  Task<void> deliver(std::string roomId, std::string txnId, JsonObject content);
  void markFailed(const std::string& roomId, const std::string& txnId);
  Json threadRelationFor(const Room& room, const std::string& threadRoot,
                         const std::optional<std::string>& replyTo) const;
  JsonObject clientInfoFor(const std::string& roomId) const;

  // media and avatars
  MediaCache mediaCache();
  Task<MediaRef> sendMedia(SessionTicket ticket, std::string roomId, UploadResult upload, MediaContentInput input,
                           std::optional<std::string> replyTo, std::optional<std::string> threadRoot);
  // Delivers a media message with the delivery schedule; fails with the last error.
  Task<void> deliverMedia(SessionTicket ticket, std::string roomId, std::string txnId, JsonObject content);

  std::shared_ptr<Api> api_;
  std::unique_ptr<MediaLibrary> library_;
  std::unique_ptr<Drafts> drafts_;
  std::unique_ptr<PresenceHold<Presence>> peerHold_;
  // Renewed at every sign-in and at the start of every sign-out: tickets and downloads of the
  // session before see it end.
  LifeGuard sessionLife_;
  LifeGuard life_;
};

}  // namespace tolvek
