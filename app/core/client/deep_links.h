// The app's links: the "tolvek" scheme and a few links on the service's web origin. Links from
// the operating system and links clicked inside the app all go through DeepLinks::_receive,
// which remembers a sign-up activation and puts every link on one broadcast stream; the parsers
// below turn a link into what a listener acts on. Parsers never fail: anything that is not a
// link of their form gives none.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/notifier.h"
#include "base/task.h"

namespace tolvek {

class TolvekClient;

// The service's web domain (the host of kServiceWebOrigin).
inline constexpr std::string_view kServiceWebDomain = "tolvek.app";

struct SignupLink {
  std::string token;                 // the activation token, never empty
  std::optional<std::string> user;   // the lower-cased user name the link suggests
  bool operator==(const SignupLink&) const = default;
};

struct RoomLink {
  std::string roomId;                   // starts with "!"
  std::optional<std::string> eventId;   // starts with "$"
  bool operator==(const RoomLink&) const = default;
};

// A URI split into the parts the link parsers read. Scheme and host are lower-cased; path
// segments are percent-decoded after splitting, empty ones dropped.
struct LinkUri {
  std::string scheme;
  std::string host;
  std::string path;  // as written (still encoded)
  std::vector<std::string> segments;
  std::string query;  // without "?", still encoded
  // The decoded value of the first query parameter of that name.
  std::optional<std::string> param(std::string_view name) const;
  static std::optional<LinkUri> parse(std::string_view text);
};

// True for the service's web domain and any subdomain of it, compared label by label.
bool isTolvekHost(std::string_view host);

// A room id or event id as links may carry it: the sigil, then up to 254 more bytes of
// printable, non-blank UTF-8.
bool isLinkRoomId(std::string_view id);
bool isLinkEventId(std::string_view id);
// ^[A-Za-z0-9_]{3,24}$
bool isCommunityHandle(std::string_view handle);

std::optional<RoomLink> roomLinkFrom(std::string_view uri);
// "tolvek://room/<room id>[/<event id>]", ids inserted as they are.
std::string roomLink(std::string_view roomId, std::optional<std::string_view> eventId = std::nullopt);
std::optional<std::string> communityHandleFrom(std::string_view uri);
// "tolvek://c/<handle>".
std::string communityDeepLink(std::string_view handle);

// What DeepLinks::bindLogin needs of a session owner; DeepLinks::bind fills it from the client.
struct LoginLinkTarget {
  // The signed-in account's name, or none when no session is active.
  std::function<std::optional<std::string>()> currentAccount;
  // Signs in with a login token (replacing any current session).
  std::function<Task<void>(std::string token)> loginWithToken;
  // Posts a user-facing text on the client's notices.
  std::function<void(const std::string& text)> notice;
};

class DeepLinks {
 public:
  // Every link received, in order of arrival. A link emitted while nobody listens is lost.
  static Broadcast<std::string>& stream();
  // The last sign-up activation link not yet consumed (the login screen sets it back to none).
  static ValueNotifier<std::optional<SignupLink>>& signupLink();
  // The operating system's link stream: the platform side emits every link that opens or
  // reaches the running app here.
  static Broadcast<std::string>& platformLinks();

  // Asked before a login-token link may replace a signed-in session, with the name of the
  // account that would be signed out; a screen installs it. Without one the answer is no.
  static std::function<Task<bool>(std::string account)> confirmAccountSwitch;

  // Subscribes _receive to the platform's link stream, once per process.
  static void start();
  // start(), then signs the client in from every login-token link.
  static void bind(TolvekClient& client);
  // The same with the session owner given as functions (bind's core; tests drive it).
  static void bindLogin(LoginLinkTarget target);
  // Records a sign-up link, then emits the link on the stream.
  static void _receive(const std::string& uri);

  static std::optional<std::string> loginTokenFrom(std::string_view uri);
  static std::optional<SignupLink> signupLinkFrom(std::string_view uri);

  // Tests: whether start() has subscribed.
  static bool started();
};

}  // namespace tolvek
