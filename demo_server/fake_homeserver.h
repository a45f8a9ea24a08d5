// A homeserver for tests: a libsoup SoupServer on 127.0.0.1 (port 0 by default) in the test's own
// main loop. It keeps real state (accounts with passwords and tokens, rooms with state and
// timeline, a per-user sync stream that long-polls, media, account data, profiles), records every
// request exactly as it arrived, and can be scripted per route to misbehave.
//
//   FakeHomeserver hs;
//   std::string alice = hs.addAccount("alice", "secret");        // "@alice:tolvek.test"
//   std::string token = hs.tokenFor(alice);                       // signed in
//   std::string room = hs.createRoom(alice, "Lobby");
//   hs.sendText(room, alice, "hello");
//   hs.script("GET", "/_matrix/client/v3/profile/{}", Reply::error(404, "M_NOT_FOUND", "nope"));
//   Api api(hs.baseUrl(), token);  ...
//   hs.last().rawPath, hs.last().json(), hs.requestsTo("/_matrix/client/v3/sync")
//
// Route patterns are decoded paths where "{}" matches exactly one path segment and a trailing
// "{*}" matches the rest. Path parameters are split on the raw path first and decoded one by one,
// so an id holding "%2F" stays one parameter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace tolvek::fake {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string rawPath;  // as sent, percent-encoding kept
  std::string path;     // decoded
  std::string query;    // raw query text without "?", "" when none
  std::vector<std::pair<std::string, std::string>> queryItems;  // decoded, in order
  HeaderList headers;   // names lower case
  std::string body;
  std::vector<std::string> params;  // the "{}" segments of the route that answered, decoded

  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> queryValue(std::string_view name) const;
  std::vector<std::string> queryNames() const;
  // The body parsed as JSON (throws FormatError).
  Json json() const;
  // Top-level keys of the JSON body, in the order sent.
  std::vector<std::string> bodyKeys() const;
};

// A scripted answer. By default a JSON answer with the status; the raw switches let it break
// HTTP on purpose.
struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  HeaderList headers;
  int delayMs = 0;     // real milliseconds before answering
  bool hang = false;   // never answer
  // Raw mode: the head and body are written straight to the socket.
  std::optional<int64_t> declaredLength;  // Content-Length to declare (may differ from body)
  bool noLength = false;                  // no Content-Length: the body ends when the socket closes
  bool stallAfterBody = false;            // keep the socket open and silent after the body
  int times = 1;                          // matching requests it answers; 0 = every one

  static Reply json(int status, const Json& body);
  static Reply ok(const Json& body) { return json(200, body); }
  static Reply error(int status, std::string errcode, std::string error);
  static Reply text(int status, std::string body, std::string contentType = "text/plain");
  static Reply empty(int status);
  static Reply gatewayHtml();  // 502 with an HTML page, as a proxy gives
  static Reply redirect(int status, std::string location);
  static Reply delayed(int ms, Reply r);
  static Reply hanging();
  // Declares `declared` bytes, sends `sent`, then closes the connection.
  static Reply shortBody(std::string sent, int64_t declared);
  // Declares `declared` bytes, sends `sent`, then keeps the connection open and silent.
  static Reply stall(std::string sent, int64_t declared);
  // A body without Content-Length, ended by closing the connection.
  static Reply closeDelimited(std::string body);
  Reply& always() {
    times = 0;
    return *this;
  }
  Reply& repeat(int n) {
    times = n;
    return *this;
  }
  bool raw() const { return declaredLength.has_value() || noLength || stallAfterBody; }
};

struct Event {
  std::string eventId;
  std::string roomId;
  std::string sender;
  std::string type;
  std::optional<std::string> stateKey;
  Json content;
  int64_t ts = 0;
  int64_t pos = 0;  // position in the server's stream
  std::optional<std::string> txnId;
  std::string senderToken;  // the token that sent it (for unsigned.transaction_id)
  Json toJson(bool withRoomId = false) const;
};

struct Account {
  std::string userId;
  std::string username;
  std::string password;
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;
  std::optional<std::string> email;
  bool emailVerified = true;
  std::map<std::string, Json> accountData;        // type -> content
  std::map<std::string, int64_t> accountDataPos;  // type -> stream position of the last change
  std::set<std::string> tokens;
  int devices = 0;
  bool plus = false;                // "zentor.plus" in the profile
  bool bot = false;                 // "zentor.bot" in the user directory
  std::vector<std::string> badges;  // "zentor.badges" in the user directory
  bool admin = false;               // "zentor.admin" in whoami
  // The badges the account chose to show ("account/badges"); none shows every badge.
  std::optional<std::vector<std::string>> shownBadges;
  // The account's own invite codes as ".../zentor/invites" lists them ({"code", "used_by", ...}).
  std::vector<Json> inviteCodes;
};

struct Room {
  std::string roomId;
  std::string creator;
  std::vector<Event> timeline;  // every event, state events included, in order
  std::map<std::pair<std::string, std::string>, size_t> state;  // (type, state key) -> timeline index
  std::map<std::string, std::string> membership;                // user id -> membership
  std::map<std::string, int64_t> membershipPos;                 // user id -> position of the last change
  std::optional<std::string> alias;
  bool isPublic = false;
  // Ephemeral and per-user read state, each with the stream position of its last change.
  std::set<std::string> typing;                        // user ids typing now (until they stop)
  int64_t typingPos = 0;
  std::map<std::string, std::string> receipts;         // user id -> event id of its m.read receipt
  int64_t receiptsPos = 0;
  std::map<std::string, std::string> fullyRead;        // user id -> its m.fully_read event id
  std::map<std::string, int64_t> fullyReadPos;
  const Event* stateEvent(const std::string& type, const std::string& stateKey = "") const;
  // Messages from others after the user's read position (its later marker, else its join).
  int64_t unreadFor(const std::string& userId) const;
};

struct Media {
  std::string bytes;
  std::string contentType;
  std::string fileName;
  std::optional<std::string> thumbnail;  // served for thumbnail requests; the bytes when none
  std::string thumbnailType = "image/png";
  bool expired = false;  // answered 404 "ZENTOR_MEDIA_EXPIRED"
};

// A call region of the product's call service. Its probe URL is served by this server.
struct CallRegion {
  std::string id;
  std::string name;
  int probeDelayMs = 0;      // real milliseconds before the probe answers
  bool probeAnswers = true;  // false: the probe never answers
};

// An invite link to a room, as ".../zentor/rooms/<room>/invite_links" makes it.
struct InviteLinkRecord {
  std::string code;
  std::string roomId;
  std::string creator;
  int64_t uses = 0;
  std::optional<int64_t> maxUses;
  std::optional<int64_t> expiresTs;  // ms since the epoch
  bool revoked = false;
};

// A sign-up waiting for its password, as ".../zentor/signup/start" makes it: the user name is
// held, and the e-mailed link carries the token.
struct SignupRecord {
  std::string username;
  std::string email;
  std::string status;  // "invited" (the link may set the password) or "waitlist"
  std::string token;
  int mails = 1;       // e-mails sent for it
};

class FakeHomeserver {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  explicit FakeHomeserver(uint16_t port = 0, std::string serverName = "tolvek.test");
  ~FakeHomeserver();
  FakeHomeserver(const FakeHomeserver&) = delete;
  FakeHomeserver& operator=(const FakeHomeserver&) = delete;

  std::string baseUrl() const;  // "http://127.0.0.1:<port>"
  uint16_t port() const { return port_; }
  const std::string& serverName() const { return serverName_; }

  // ---- scripting ----
  // The next `reply.times` requests matching method and pattern get reply (scripts first, in the
  // order added; a used-up script is dropped).
  void script(std::string method, std::string pattern, Reply reply);
  // A handler for a route, checked before the built-in routes (later routes win).
  void route(std::string method, std::string pattern, Handler handler);
  // Register flows offered on the first /register: default {{"m.login.dummy"}}.
  std::vector<std::vector<std::string>> registerFlows{{"m.login.dummy"}};
  std::set<std::string> inviteCodes;  // accepted by the "zentor.invite_code" stage
  // Answer of /.well-known/matrix/client; none gives 404.
  std::optional<Json> wellKnown;
  Json unstableFeatures = JsonObject{};
  // The "m.upload.size" and extra keys of /_matrix/client/v1/media/config.
  Json mediaConfig = JsonObject{{"m.upload.size", 104857600}};
  // When set, upload answers carry "zentor.expires_at" = now + this.
  std::optional<int64_t> uploadKeepMs;
  // Call regions offered by ".../zentor/rtc/regions"; the token request names one of them.
  std::vector<CallRegion> callRegions;
  std::string callServerUrl = "wss://sfu.tolvek.test";
  // Sign-ups by user name; ".../signup/start" gives status "invited" when signupsOpen holds.
  std::map<std::string, SignupRecord> signups;
  bool signupsOpen = false;
  // The administration's invite codes, newest first, as ".../zentor/admin/invites" lists them.
  std::vector<Json> adminInvites;
  // Invite links by code; tests may add or change them directly.
  std::map<std::string, InviteLinkRecord> inviteLinks;
  // Answers of the link-preview endpoint by page address; other addresses get an answer with
  // nothing to show.
  std::map<std::string, JsonObject> linkPreviews;
  // Files of the preview-media proxy by their "u" value: the bytes and their content type.
  std::map<std::string, std::pair<std::string, std::string>> previewMedia;
  // When set, the time stamped on new events and media instead of the wall clock (a seeded
  // world's past).
  std::optional<int64_t> eventTime;
  // Called after anything that may have changed the state: a request other than GET, or an
  // event, state or account data change made through the helpers below.
  std::function<void()> onStateChanged;
  // Off for a long-running server: requests are then not kept for requests()/last().
  bool recordRequests = true;

  // ---- recorder ----
  const std::vector<RecordedRequest>& requests() const { return requests_; }
  const RecordedRequest& last() const;
  std::vector<RecordedRequest> requestsTo(std::string_view path, std::string_view method = "") const;
  void clearRequests() { requests_.clear(); }
  // Requests currently held open (hanging, delayed or long-polling).
  size_t heldRequests() const;

  // ---- state ----
  std::string addAccount(const std::string& username, const std::string& password,
                         std::optional<std::string> displayName = std::nullopt);
  // A fresh access token for the account, as a sign-in would give.
  std::string tokenFor(const std::string& userId);
  // A one-time login token (m.login.token) for the account.
  std::string loginTokenFor(const std::string& userId);
  Account* account(const std::string& userId);
  Account* accountByToken(const std::string& token);
  std::string createRoom(const std::string& creator, const std::string& name = "", bool isPublic = false,
                         std::optional<std::string> aliasLocalpart = std::nullopt);
  // The same under an id of the caller's choosing (a hostile server's, say 255 bytes long).
  std::string createRoomWithId(const std::string& roomId, const std::string& creator, const std::string& name = "",
                               bool isPublic = false, std::optional<std::string> aliasLocalpart = std::nullopt);
  void setMembership(const std::string& roomId, const std::string& userId, const std::string& membership,
                     const std::string& sender = "");
  // A transaction id with its sender's token marks the event as that client's own send.
  std::string sendEvent(const std::string& roomId, const std::string& sender, const std::string& type,
                        const Json& content, std::optional<std::string> txnId = std::nullopt,
                        std::string senderToken = "");
  std::string sendText(const std::string& roomId, const std::string& sender, const std::string& body);
  std::string setState(const std::string& roomId, const std::string& sender, const std::string& type,
                       const std::string& stateKey, const Json& content);
  void setAccountData(const std::string& userId, const std::string& type, const Json& content);
  // Typing and read markers as their requests set them; the sync reports them (m.typing,
  // m.receipt, m.fully_read) with each joined room's "unread_notifications".
  void setTyping(const std::string& roomId, const std::string& userId, bool typing);
  // The user's presence ("online", "unavailable", "offline"), sent to everyone's next sync.
  void setPresence(const std::string& userId, const std::string& presence);
  void setReadMarkers(const std::string& roomId, const std::string& userId,
                      std::optional<std::string> fullyRead, std::optional<std::string> read);
  Room* room(const std::string& roomIdOrAlias);
  // Keeps bytes as media of this server; gives its "mxc://" URI.
  std::string putMedia(std::string bytes, std::string contentType = "application/octet-stream",
                       std::string fileName = "");
  const Media* media(const std::string& mediaId) const;
  // Both take a media id or its "mxc://" URI.
  void setThumbnail(const std::string& media, std::string bytes, std::string contentType = "image/png");
  void expireMedia(const std::string& media);
  // "<base>/_probe/<region id>": the loopback URL a region's probe times.
  std::string probeUrl(const std::string& regionId) const;
  // A channel of a group, as ".../zentor/groups/<group>/channels" makes it: a room of type
  // "zentor.channel" whose creator is joined, listed in the group's "zentor.channels" tree.
  std::string createChannel(const std::string& groupId, const std::string& creator, const std::string& name,
                            const std::string& kind = "text",
                            std::optional<std::string> categoryId = std::nullopt);
  int64_t streamPosition() const { return pos_; }

  // ---- persistence (the demo server's state folder) ----
  // Writes accounts, sign-in tokens, rooms with their whole timelines, read markers, invite
  // links and media into dir: "state.json" plus "media/<id>" (and "media/<id>.thumb"). Every
  // file is replaced crash-safely; media files are written once. Throws FileError.
  void saveTo(const std::filesystem::path& dir) const;
  // Reads back what saveTo wrote, replacing the state held now. False when dir holds no
  // "state.json"; throws FormatError or FileError when it is unreadable.
  bool loadFrom(const std::filesystem::path& dir);

 public:
  struct Impl;  // internals of the server's source files

 private:
  friend struct Impl;
  void changed();
  std::string newRoomId() { return "!" + std::to_string(++counter_) + "r:" + serverName_; }
  // A room whose create event carries extraCreate besides the creator and version: the event
  // is whole from the start, so no sync can hand out an earlier form of it.
  std::string createRoomWith(const std::string& roomId, const std::string& creator, const std::string& name,
                             bool isPublic, std::optional<std::string> aliasLocalpart, JsonObject extraCreate);

  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  std::string serverName_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, Account> accounts_;          // user id -> account
  std::map<std::string, std::string> tokens_;        // token -> user id
  std::map<std::string, std::string> loginTokens_;   // one-time login token -> user id
  std::map<std::string, Room> rooms_;
  std::map<std::string, Media> media_;
  std::map<std::string, std::pair<std::string, int64_t>> presence_;  // user id -> (presence, position)
  int64_t pos_ = 0;
  int64_t counter_ = 0;
};

}  // namespace tolvek::fake
