// TolvekClient: the one object that owns the user's account for the whole run and the one the
// screens bind to. It holds the session and its Api, the rooms and the account's state; it signs
// in and out, runs the sync loop, keeps presence, and sends messages with a local echo and
// retries.
//
// Screens read the account's state through the accessors below and hear of changes through
// listen(), roomChanged() and the notifiers; only the client writes that state. Rooms are the
// exception that the model allows: they are plain objects, changed in place by the operations
// of this class and announced on roomChanged().
//
// Its parts live in their own files: Outbox (sending), PresenceBook (others' presence),
// ProfileCache (others' profiles), MediaCache (downloaded media), accountDataChanges (what the
// account data of the sync changes), SessionTicket (work that must not outlive its session).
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

#include "base/json.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/api/api_records.h"
#include "core/client/call_membership.h"
#include "core/client/deep_links.h"
#include "core/client/outbox.h"
#include "core/client/presence_book.h"
#include "core/client/profile_cache.h"
#include "core/client/session_ticket.h"
#include "core/media/media_cache.h"
#include "core/media/media_helpers.h"
#include "core/model/emote_pack.h"
#include "core/model/friends.h"
#include "core/model/group_structure.h"
#include "core/model/message.h"
#include "core/model/onboarding_state.h"
#include "core/model/presence.h"
#include "core/model/room_list.h"
#include "core/model/room_map.h"
#include "core/model/session.h"
#include "core/store/store.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

class FastJsonDocument;

class Api;
class ApiException;
class Drafts;
class MediaLibrary;
class Room;
class SecretStore;

namespace testing {
struct ClientTestAccess;
}

// State of the sync connection: no sync token yet, answering, or failing.
enum class Connection { starting, online, offline };

// A notifier of a JSON object that speaks on every set, also when the value is equal.
class JsonObjectNotifier {
 public:
  const std::optional<JsonObject>& value() const { return value_; }
  void set(std::optional<JsonObject> v) {
    value_ = std::move(v);
    signal_.emit();
  }
  [[nodiscard]] Subscription listen(std::function<void()> fn) const {
    return Subscription(sigc::connection(signal_.connect(std::move(fn))));
  }

 private:
  std::optional<JsonObject> value_;
  mutable sigc::signal<void()> signal_;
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

  // ---- the account's state, as the client keeps it ----
  const std::optional<Session>& session() const { return session_; }
  const RoomMap& rooms() const { return rooms_; }
  std::shared_ptr<Room> room(std::string_view roomId) const;
  const std::set<std::string>& directIds() const { return directIds_; }
  const std::set<std::string>& hiddenIds() const { return hiddenIds_; }
  const std::vector<std::string>& groupOrder() const { return groupOrder_; }
  const std::vector<std::string>& dmOrder() const { return dmOrder_; }
  Connection connection() const { return connection_; }
  const std::optional<std::string>& displayname() const { return displayname_; }
  const std::optional<std::string>& avatarUrl() const { return avatarUrl_; }
  bool plus() const { return plus_; }
  // My own presence choice.
  Presence presence() const { return presence_; }
  const ValueNotifier<AppLocale>& locale() const { return locale_; }
  const ValueNotifier<double>& uiScale() const { return uiScale_; }
  const JsonObjectNotifier& communities() const { return communities_; }
  const ValueNotifier<int64_t>& communityInboxUnread() const { return communityInboxUnread_; }
  const ValueNotifier<std::optional<OnboardingState>>& onboarding() const { return onboarding_; }
  const ValueNotifier<bool>& isAdmin() const { return isAdmin_; }
  const ValueNotifier<bool>& isDeveloper() const { return isDeveloper_; }
  // Moves on whenever someone's presence may have changed.
  const ValueNotifier<int64_t>& presenceRev() const { return presenceRev_; }
  // Moves on whenever names or pictures of users may have changed.
  const ValueNotifier<int64_t>& profileRev() const { return profileRev_; }
  // The id of a room whose content changed.
  const Broadcast<std::string>& roomChanged() const { return roomChanged_; }
  // The key of a media download that ended (see mediaFile).
  const Broadcast<std::string>& mediaReady() const { return mediaReady_; }
  // Short texts for the user about failures of work that nobody awaits.
  const Broadcast<std::string>& notices() const { return notices_; }
  const ProfileCache& profiles() const { return profiles_; }
  const MediaCache& mediaCache() const { return mediaCache_; }
  // An avatar upload is still on its way to the profile (see primeAvatarInFlight).
  bool settingAvatar() const { return primedAvatar_.has_value(); }

  // The media download library, made on first use.
  MediaLibrary& library();
  // The composer drafts, made on first use.
  Drafts& drafts();
  // The current Api; throws ApiException 0 "M_LOGGED_OUT" when signed out.
  Api& api() const;
  // The current Api, or none when signed out.
  std::shared_ptr<Api> currentApi() const { return api_; }
  std::string myUserId() const { return session_ ? session_->userId : std::string(); }

  // ---- start-up, sign-in, sign-up, e-mail and sign-out (client_session.cpp) ----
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
  Task<EmailStatus> emailStatus();
  Task<std::optional<std::string>> resendEmail();
  Task<std::optional<std::string>> setEmail(std::string email);
  void markEmailVerified(std::optional<std::string> email = std::nullopt);
  Task<void> refreshAccount();
  Task<void> logout();
  // False when the desktop's secret store refused the token: this sign-in lasts for this run
  // only and the next start is signed out. Listeners hear when it turns false.
  bool signInRemembered() const { return !store.sessionOnlyForThisRun(); }

  // ---- the client's own settings (tolvek_client.cpp) ----
  Task<void> setLocale(AppLocale value);
  Task<void> setUiScale(double scale);
  Task<void> refreshMediaPolicy();
  // Sets the first-run guide's progress, puts it to the account data (not awaited) and stores it.
  Task<void> setOnboarding(OnboardingState state);

  // ---- sync (client_sync.cpp) ----
  // Starts (or restarts) the sync loop; returns at once.
  void startSync();
  // Ends the sync loop: no response is applied any more until startSync().
  void stopSync();

  // ---- presence (client_presence.cpp) ----
  // Takes the m.presence events of a sync response; true when someone's presence changed at once.
  bool applyPresenceEvents(const Json& events);
  Presence presenceOf(std::string_view userId) const;
  Task<void> setPresence(Presence value);
  bool hereReachable() const { return presence_ == Presence::online || presence_ == Presence::away; }

  // ---- sending (client_send.cpp) ----
  // A reply relation goes only when the replied message is in the loaded timeline.
  void sendText(std::string roomId, std::string text, std::optional<std::string> replyTo = std::nullopt,
                std::optional<std::string> threadRoot = std::nullopt);
  // The same for a reply the composer started: when the replied message is no longer loaded, the
  // reference taken when the reply began gives the relation and the echo's quote.
  void sendTextReplying(std::string roomId, std::string text, ReplyRef reply,
                        std::optional<std::string> threadRoot = std::nullopt);
  Task<void> editMessage(std::string roomId, std::string eventId, std::string text);
  void retry(std::string roomId, std::string txnId);
  Task<void> redact(std::string roomId, std::string eventId);
  static JsonObject replyRelation(const std::optional<std::string>& eventId);

  // ---- media messages, the media cache and my avatar (client_media.cpp) ----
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

  // ---- friends (client_friends.cpp) ----
  std::vector<Friend> friends() const;
  bool isFriendRoom(const Room& room) const;
  Task<FriendState> addFriend(std::string userId);
  Task<std::string> openDm(std::string userId);

  // ---- names, handles and profiles (client_profiles.cpp) ----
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

  // ---- calls (client_calls.cpp) ----
  Task<void> setCallMember(std::string roomId, bool joined, CallMemberState state = {});
  bool hasStaleCallMember(const Room& room) const;
  Task<void> refreshCallMembers();
  Task<RtcToken> rtcToken(std::string roomId);
  std::optional<std::string> regionPreference() const;
  Task<void> setRegionPreference(std::optional<std::string> regionId);

  // ---- app links (client_links.cpp) ----
  // What the login-token links need of this client; the functions may outlive the client.
  LoginLinkTarget loginLinkTarget();

  // ---- reactions and recent emoji (client_reactions.cpp) ----
  // Toggles my reaction with key on a message; failures become notices.
  Task<void> react(std::string roomId, std::string eventId, std::string key);
  // Removes my confirmed reaction; failures become notices.
  Task<void> unreact(std::string roomId, std::string eventId, std::string key);
  // The user's recent emoji (at most 4 stored) followed by the defaults it lacks.
  std::vector<std::string> recentEmojis() const;
  // Moves key to the front of the recent emoji and stores the first 4.
  Task<void> touchRecent(std::string key);

  // ---- pins, typing, read markers, history and threads (client_timeline.cpp) ----
  // The replies of a thread as fetched from the server, and its root when it could be found.
  struct ThreadPage {
    std::vector<Message> replies;
    std::optional<Message> root;
  };
  Task<void> setPinned(std::string roomId, std::string eventId, bool pinned);
  void setTyping(std::string roomId, bool typing);
  void markRead(std::string roomId);
  void markThreadRead(std::string roomId, std::string threadRoot);
  // Loads one page of older history; gives the number of messages added.
  Task<int> loadMore(std::string roomId);
  Task<ThreadPage> fetchThread(std::string roomId, std::string threadRoot);
  Task<std::optional<Message>> fetchMessage(std::string roomId, std::string eventId);

  // ---- the room list, its orders and hidden rooms (client_room_list.cpp) ----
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
  Task<void> unhideRoom(std::string roomId);

  // ---- room and group operations (client_room_ops.cpp) ----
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
  // Shows a group's channel tree before the server has confirmed it (none: no stored tree); the
  // next "zentor.channels" event replaces it.
  void setGroupStructureLocally(const std::string& groupId, std::optional<GroupStructure> tree);
  Task<PublicRoomsPage> publicRooms(std::optional<std::string> term, std::optional<std::string> since);

 private:
  friend struct testing::ClientTestAccess;

  // The ticket of the session signed in now; one of no session while signed out or signing out.
  SessionTicket currentSession() const;
  // The same, but throws the signed-out ApiException instead of giving a ticket of no session.
  SessionTicket requireSession() const;

  // Store writes of this class go through these: each waits for its write and then for the next
  // turn of the main loop, so the file queue that finished the write has settled before the
  // next write to the same file is queued.
  Task<void> storeSetting(std::string key, std::string text);
  static Task<void> nextTurn();
  // Puts an account-data event of the session signed in now, in the background; a failure is
  // logged under tag.
  void putAccountDataLater(std::string_view tag, std::string type, JsonObject content);

  void wireMediaCache();

  // start-up and sessions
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

  // sync
  Task<void> syncLoop(int64_t generation);
  // Applies one response; false when a sign-out or another session or loop took over while it
  // ran, in which case the rest of the response was dropped.
  Task<bool> apply(FastJsonDocument response, std::optional<std::string> nextBatch, int64_t generation,
                   SessionTicket ticket);
  // A setting written while a response is applied: a failed write is logged and the response
  // goes on (the value stays in the store's memory and goes out with its next write), so that a
  // file the disk refuses never makes the loop apply the same response again.
  Task<void> keepSetting(std::string key, std::string text);

  // rooms and names
  Task<void> saveHidden();
  // Stores a saved order under key and puts it to the account data as type { field: ids }.
  Task<void> saveOrder(std::string key, std::string type, std::string field, std::vector<std::string> ids);
  Task<bool> seedGroupOrder();
  void refreshMyName();
  // One-time repairs started by open(): room kinds learnt from the server, history paging
  // re-opened for rooms that lost it.
  Task<void> refreshRoomKinds();
  void reopenHistory();
  // The rooms of list that are still in the map as the same objects: a room left, removed or
  // joined again while the caller waited is not written again.
  std::vector<const Room*> stillHeld(const RoomRefs& list) const;
  void setRoomAvatarLocally(Room& room, std::optional<std::string> url);
  Task<void> setRoomEmotes(std::shared_ptr<Room> room, EmotePack pack);

  // sending
  void sendTextWith(std::string roomId, std::string text, std::optional<ReplyRef> reply,
                    std::optional<std::string> threadRoot);
  Task<void> deliver(std::string roomId, std::string txnId, JsonObject content);
  void markFailed(const std::string& roomId, const std::string& txnId);
  Json threadRelationFor(const Room& room, const std::string& threadRoot,
                         const std::optional<std::string>& replyTo) const;
  // The content as sent: with the client information that bots in direct rooms get.
  JsonObject withClientInfo(const std::string& roomId, JsonObject content) const;
  // The "message_sent" usage event of a delivered message.
  void reportSent(const std::string& roomId, const JsonObject& payload, int64_t rttMs);
  Task<MediaRef> sendMedia(SessionTicket ticket, std::string roomId, UploadResult upload, MediaContentInput input,
                           std::optional<std::string> replyTo, std::optional<std::string> threadRoot);

  // ---- the account's state; written only here ----
  std::optional<Session> session_;
  RoomMap rooms_;
  std::set<std::string> directIds_;
  std::set<std::string> hiddenIds_;
  std::vector<std::string> groupOrder_;
  std::vector<std::string> dmOrder_;
  Connection connection_ = Connection::starting;
  std::optional<std::string> displayname_;
  std::optional<std::string> avatarUrl_;
  bool plus_ = false;
  Presence presence_ = Presence::online;
  ValueNotifier<AppLocale> locale_{AppLocale::system};
  ValueNotifier<double> uiScale_{1.0};
  JsonObjectNotifier communities_;
  ValueNotifier<int64_t> communityInboxUnread_{0};
  ValueNotifier<std::optional<OnboardingState>> onboarding_;
  ValueNotifier<bool> isAdmin_{false};
  ValueNotifier<bool> isDeveloper_{false};
  ValueNotifier<int64_t> presenceRev_{0};
  ValueNotifier<int64_t> profileRev_{0};
  Broadcast<std::string> roomChanged_;
  Broadcast<std::string> mediaReady_;
  Broadcast<std::string> notices_;

  // ---- bookkeeping ----
  std::shared_ptr<Api> api_;
  int64_t syncGeneration_ = 0;
  bool signingOut_ = false;
  std::vector<Completion<void>> signOutWaiters_;
  std::map<std::string, std::string> signupBases_;
  // The bytes setAvatar is busy with, until the profile has the new picture.
  std::optional<std::string> primedAvatar_;
  // My reaction events whose redaction is on its way; the sync does not put them back.
  std::set<std::string, std::less<>> reactionsBeingRemoved_;
  Outbox outbox_;
  PresenceBook presences_;
  ProfileCache profiles_;
  MediaCache mediaCache_;
  std::unique_ptr<MediaLibrary> library_;
  std::unique_ptr<Drafts> drafts_;
  // Renewed at every sign-in and at the start of every sign-out: tickets of the session before
  // see it end.
  LifeGuard sessionLife_;
  LifeGuard life_;
};

}  // namespace tolvek
