// Private parts of FakeHomeserver shared by its source files.
#pragma once

#include <libsoup/soup.h>

#include "fake_homeserver.h"

namespace tolvek::fake {

// A built-in route gives a reply, or none when it keeps the request open itself (long poll).
using BuiltinHandler = std::function<std::optional<Reply>(RecordedRequest&, SoupServerMessage*)>;

struct SyncWaiter {
  SoupServerMessage* msg;
  std::string userId;
  std::string token;
  int64_t since;
  int timelineLimit;
  guint timeoutSource;
};

struct FakeHomeserver::Impl {
  explicit Impl(FakeHomeserver& owner) : hs(owner) {}

  FakeHomeserver& hs;
  SoupServer* server = nullptr;

  struct Script {
    std::string method;
    std::string pattern;
    Reply reply;
  };
  struct CustomRoute {
    std::string method;
    std::string pattern;
    Handler handler;
  };
  struct Builtin {
    std::string method;
    std::string pattern;
    BuiltinHandler handler;
  };
  std::vector<Script> scripts;
  std::vector<CustomRoute> custom;
  std::vector<Builtin> builtins;
  std::set<SoupServerMessage*> held;      // paused: hanging, delayed or long-polling
  std::vector<SyncWaiter> waiters;
  std::vector<GIOStream*> stalled;        // raw connections kept open and silent
  std::set<guint> timeouts;               // pending delay sources

  static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  void dispatch(SoupServerMessage* msg, RecordedRequest& req);
  void record(const RecordedRequest& req);
  void deliver(SoupServerMessage* msg, Reply reply);
  void apply(SoupServerMessage* msg, const Reply& reply);
  void writeRaw(SoupServerMessage* msg, const Reply& reply);
  void hold(SoupServerMessage* msg);
  void release(SoupServerMessage* msg);
  static void onFinished(SoupServerMessage* msg, gpointer self);

  // The built-in routes, one installer per area (each in routes_<area>.cpp).
  void installRoutes();
  void installAuthRoutes();         // discovery, sign-in, sign-out, whoami
  void installSignUpRoutes();       // registration, user name check
  void installSignupFlowRoutes();   // the product's two-step sign-up, the account's e-mail
  void installSyncRoutes();         // the long poll
  void installRoomRoutes();         // room life, events, state, history
  void installProfileRoutes();      // profiles, account data
  void installDirectoryRoutes();    // public rooms, user search
  void installMediaRoutes();        // upload, download, thumbnails
  void installDiagnosticsRoutes();  // problem reports, usage batches
  void installCallRoutes();         // call regions, probes, call tokens
  void installInviteLinkRoutes();   // invite links of rooms
  void installGroupRoutes();        // channels and categories of groups
  void installPreviewRoutes();      // link previews
  void installAdminRoutes();        // badges, own invite codes, administration of users, bots and codes
  void installSearchRoutes();       // the product's message search

  using AuthedFn = std::function<Reply(RecordedRequest&, Account&)>;
  void addBuiltin(std::string method, std::string pattern, BuiltinHandler handler);
  // A route that needs the signed-in account: without a valid token it is refused.
  void addAuthed(std::string method, std::string pattern, AuthedFn fn);
  // The room of an id when the account has joined it; otherwise the refusal.
  Room* joinedRoom(const std::string& id, const Account& a, std::optional<Reply>& refusal);
  // The media id of an id or "mxc://" URI of this server, or "".
  std::string mediaIdOf(const std::string& media) const;
  // Sync: the answer for a user since a position, or none when there is nothing new.
  std::optional<Json> syncAnswer(const std::string& userId, const std::string& token, std::optional<int64_t> since,
                                 int timelineLimit, bool force);
  void wakeWaiters();

  // Helpers for the routes.
  Account* authed(const RecordedRequest& req, std::optional<Reply>& refusal);
  std::string nextId(std::string_view prefix);
  // A sign-in with the name or e-mail of a sign-up that has no password yet: 403
  // "ZENTOR_ACCOUNT_RESERVED" with its status; none for anything else.
  std::optional<Reply> reservedSignIn(const std::string& user);
};

// The bundled "m.thread" summary of each thread root of a room, as a user's sync shows it.
std::map<std::string, Json> threadSummaries(const Room& room, const std::string& userId);

// Matches a route pattern against the raw path; fills the decoded parameters.
bool fakeMatch(std::string_view pattern, std::string_view rawPath, std::vector<std::string>& params);

// ---- shared by the routes ----

// The path of a client-server route ("/_matrix/client/v3" + tail) and of a product route.
std::string v3(std::string_view tail);
std::string productPath(std::string_view tail);

Reply forbidden(std::string message = "Você não está nesta sala");
Reply roomNotFound();
Reply badJson();
// The body when it is a JSON object.
std::optional<Json> objectBody(const RecordedRequest& req);
// The bearer token of a request that passed authed().
std::string accessToken(const RecordedRequest& req);
// Wall-clock milliseconds: event times and expiries.
int64_t wallClockMs();
// The time to stamp on something new: the server's eventTime when set, else the wall clock.
int64_t stampMs(const FakeHomeserver& hs);

}  // namespace tolvek::fake
