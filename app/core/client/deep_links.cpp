/*
 * Parses links into room, community, login and sign-up values, and passes incoming links on to
 * listeners. After start(), each link emitted on platformLinks() first updates signupLink() if it
 * is a sign-up link and then goes out on stream(). bindLogin() listens there, takes the login
 * token out of accepted links and signs in, asking first when an account is already active. The
 * parsing functions keep no state; the signals, subscriptions and started flag share one
 * process-wide object.
 */
#include "core/client/deep_links.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <glib.h>

#include "base/app_log.h"
#include "base/text.h"
#include "core/api/error_text.h"

namespace tolvek {

namespace {

constexpr std::string_view kLinksTag = "links";

// A scheme starts with a letter; digits, "+", "-" and "." may follow, so "a+b" passes and "1a"
// does not.
bool linksIsSchemeChar(char c, bool first) {
  if (g_ascii_isalpha(c)) return true;
  return !first && (g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.');
}

// Query values arrive form-encoded: "+" is a blank, then percent escapes.
std::string linksDecodeQueryValue(std::string_view s) {
  // Blanks go in before the percent escapes are decoded: "a%2Bb+c" becomes "a+b c". The other way
  // round, the escaped plus would turn into a blank as well.
  std::string plus(s);
  for (char& c : plus)
    if (c == '+') c = ' ';
  return percentDecode(plus);
}

// Printable, non-blank, valid UTF-8, sigil first, at most 255 bytes (the protocol's id limit).
bool linksIsIdWithSigil(std::string_view id, char sigil) {
  if (id.size() < 2 || id.size() > 255 || id.front() != sigil) return false;
  if (!isValidUtf8(id)) return false;
  // Goes by code point, not byte, since bytes 0x80 to 0x9f are ordinary parts of longer UTF-8
  // characters. Refused are controls, the blank, the line and paragraph separators and the byte
  // order mark.
  for (char32_t cp : codePoints(id)) {
    if (cp <= 0x20 || cp == 0x7f || (cp >= 0x80 && cp <= 0x9f)) return false;
    if (cp == 0x2028 || cp == 0x2029 || cp == 0xfeff) return false;
  }
  return true;
}

struct LinksState {
  Broadcast<std::string> stream;
  Broadcast<std::string> platform;
  ValueNotifier<std::optional<SignupLink>> signup;
  bool started = false;
  Subscription platformSub;
  // Holds the subscriptions made by bindLogin, which would end if they were dropped.
  std::vector<Subscription> loginSubs;
};

LinksState& linksState() {
  // Allocated and not deleted, so no destructor runs at exit while other static objects may still
  // use the signals.
  static LinksState* s = new LinksState();  // lives for the whole process
  return *s;
}

}  // namespace

// Asked before a login link replaces an active account. While it is unset, such links are refused.
std::function<Task<bool>(std::string account)> DeepLinks::confirmAccountSwitch;

std::optional<LinkUri> LinkUri::parse(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i)
    if (!linksIsSchemeChar(text[i], i == 0)) return std::nullopt;
  LinkUri u;
  u.scheme = asciiLower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // The fragment goes first, so a "?" inside it is not taken for the start of the query.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // Without "//" the host stays empty and the rest is path: "tolvek:verify" has the path "verify",
  // with no leading slash.
  if (startsWith(rest, "//")) {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    // Cuts at the last "@", so user information in front never counts as part of the host.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    // A bracketed IPv6 address has colons of its own, so it must be handled before the search for
    // a port.
    if (startsWith(authority, "[")) {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      authority = authority.substr(0, close + 1);
    } else if (size_t port = authority.find(':'); port != std::string_view::npos) {
      for (char c : authority.substr(port + 1))
        if (!g_ascii_isdigit(c)) return std::nullopt;
      authority = authority.substr(0, port);
    }
    u.host = asciiLower(authority);
  }
  u.path = std::string(rest);
  // Split before decoding, so an escaped slash stays inside its segment. Empty pieces are left
  // out: "/c//x" has two segments.
  for (const std::string& piece : split(rest, "/"))
    if (!piece.empty()) u.segments.push_back(percentDecode(piece));
  return u;
}

// The first matching name wins. In "a=1&a=2&b", a gives "1", b gives an empty string and c gives
// nothing. Pairs are split before decoding, so an escaped "&" stays in its value.
std::optional<std::string> LinkUri::param(std::string_view name) const {
  if (query.empty()) return std::nullopt;
  for (const std::string& pair : split(query, "&")) {
    size_t eq = pair.find('=');
    std::string_view key = std::string_view(pair).substr(0, eq);
    if (linksDecodeQueryValue(key) != name) continue;
    return eq == std::string::npos ? std::string() : linksDecodeQueryValue(std::string_view(pair).substr(eq + 1));
  }
  return std::nullopt;
}

// Accepts the service domain and its subdomains. Empty labels are refused, which rules out doubled
// and trailing dots.
bool isTolvekHost(std::string_view host) {
  std::string h = asciiLower(host);
  if (h.empty()) return false;
  std::vector<std::string> labels = split(h, ".");
  for (const std::string& label : labels) {
    if (label.empty() || label.size() > 63) return false;
    for (char c : label)
      if (!g_ascii_isalnum(c) && c != '-') return false;
  }
  std::vector<std::string> domain = split(kServiceWebDomain, ".");
  // Needed before the comparison, which reads as many labels from the host as the domain has.
  if (labels.size() < domain.size()) return false;
  // Compares whole labels from the right, so "x." before the domain matches, while "x" joined to
  // its first label does not.
  return std::equal(domain.rbegin(), domain.rend(), labels.rbegin());
}

bool isLinkRoomId(std::string_view id) { return linksIsIdWithSigil(id, '!'); }
bool isLinkEventId(std::string_view id) { return linksIsIdWithSigil(id, '$'); }

bool isCommunityHandle(std::string_view handle) {
  // Three to 24 ASCII letters, digits or underscores; the size counts bytes, which equal
  // characters for what passes the loop.
  if (handle.size() < 3 || handle.size() > 24) return false;
  for (char c : handle)
    if (!g_ascii_isalnum(c) && c != '_') return false;
  return true;
}

std::optional<RoomLink> roomLinkFrom(std::string_view uri) {
  auto u = LinkUri::parse(uri);
  if (!u || u->scheme != "tolvek" || u->host != "room" || u->segments.empty()) return std::nullopt;
  // A segment without the room sigil is passed over silently; only something that looks like a
  // room id but is malformed is logged.
  if (!startsWith(u->segments[0], "!")) return std::nullopt;
  if (!isLinkRoomId(u->segments[0])) {
    logI(kLinksTag, "link de sala com id inválido ignorado");
    return std::nullopt;
  }
  RoomLink link{u->segments[0], std::nullopt};
  // A malformed event id is dropped and the link still leads to the room. Further segments are
  // ignored.
  if (u->segments.size() >= 2 && isLinkEventId(u->segments[1])) link.eventId = u->segments[1];
  return link;
}

std::string roomLink(std::string_view roomId, std::optional<std::string_view> eventId) {
  std::string out = "tolvek://room/" + std::string(roomId);
  if (eventId) out += "/" + std::string(*eventId);
  return out;
}

std::optional<std::string> communityHandleFrom(std::string_view uri) {
  auto u = LinkUri::parse(uri);
  if (!u) return std::nullopt;
  std::optional<std::string> candidate;
  // The app's own form has the "c" as host and one segment, the handle; the web form has it as the
  // first of two path segments.
  if (u->scheme == "tolvek" && u->host == "c" && u->segments.size() == 1) {
    candidate = u->segments[0];
  } else if ((u->scheme == "https" || u->scheme == "http") && u->segments.size() == 2 && u->segments[0] == "c") {
    std::string www = "www." + std::string(kServiceWebDomain);
    // Web links count only on the service domain itself or its "www" name, a narrower rule than
    // isTolvekHost, which takes any subdomain.
    if (u->host != kServiceWebDomain && u->host != www) return std::nullopt;
    candidate = u->segments[1];
  }
  if (!candidate || !isCommunityHandle(*candidate)) return std::nullopt;
  return candidate;
}

std::string communityDeepLink(std::string_view handle) { return "tolvek://c/" + std::string(handle); }

// ---- DeepLinks ----

Broadcast<std::string>& DeepLinks::stream() { return linksState().stream; }
ValueNotifier<std::optional<SignupLink>>& DeepLinks::signupLink() { return linksState().signup; }
Broadcast<std::string>& DeepLinks::platformLinks() { return linksState().platform; }
bool DeepLinks::started() { return linksState().started; }

std::optional<std::string> DeepLinks::loginTokenFrom(std::string_view uri) {
  auto u = LinkUri::parse(uri);
  if (!u) return std::nullopt;
  bool accepted = (u->scheme == "tolvek" && (u->host == "verify" || u->path == "/verify" || u->path == "verify")) ||
                  (u->scheme == "https" && u->path == "/verify" && isTolvekHost(u->host));
  if (!accepted) return std::nullopt;
  auto token = u->param("login_token");
  if (!token) return std::nullopt;
  std::string t = trimmed(*token);
  // A token of nothing but blanks counts as missing.
  if (t.empty()) return std::nullopt;
  return t;
}

// The token is required, the user name optional: an absent or empty name leaves user unset and the
// link still counts.
std::optional<SignupLink> DeepLinks::signupLinkFrom(std::string_view uri) {
  auto u = LinkUri::parse(uri);
  if (!u) return std::nullopt;
  bool accepted = (u->scheme == "tolvek" && (u->host == "signup" || u->path == "/signup" || u->path == "signup")) ||
                  (u->scheme == "https" && (u->path == "/ativar" || u->path == "/ativar/") && isTolvekHost(u->host));
  if (!accepted) return std::nullopt;
  auto token = u->param("token");
  if (!token) return std::nullopt;
  SignupLink link{trimmed(*token), std::nullopt};
  if (link.token.empty()) return std::nullopt;
  if (auto user = u->param("u")) {
    std::string name = trimmed(*user);
    // Removes the first "@" wherever it stands, then lowers the case: "@Ana" becomes "ana".
    if (size_t at = name.find('@'); at != std::string::npos) name.erase(at, 1);
    name = unicodeLower(name);
    if (!name.empty()) link.user = name;
  }
  return link;
}

void DeepLinks::start() {
  LinksState& s = linksState();
  // Repeated calls are harmless; a second subscription would deliver each link twice.
  if (s.started) return;
  s.started = true;
  s.platformSub = s.platform.listen([](const std::string& uri) { _receive(uri); });
}

void DeepLinks::_receive(const std::string& uri) {
  // Set before the link is emitted, so listeners on stream() already find the new sign-up value.
  // Links of any other kind leave the earlier value in place and are still emitted.
  if (auto link = signupLinkFrom(uri)) signupLink().set(std::move(*link));
  stream().emit(uri);
}

// Starts the link delivery itself, so no earlier start() is needed. Each call adds another
// listener, and a login link reaches every bound target.
void DeepLinks::bindLogin(LoginLinkTarget target) {
  start();
  auto shared = std::make_shared<LoginLinkTarget>(std::move(target));
  linksState().loginSubs.push_back(stream().listen([shared](const std::string& uri) {
    auto token = loginTokenFrom(uri);
    if (!token) return;
    // Captures nothing, as the coroutine may outlive the callback; the target and token are kept
    // alive by its parameters.
    auto run = [](std::shared_ptr<LoginLinkTarget> t, std::string tok) -> Task<void> {
      if (auto account = t->currentAccount()) {
        // A link must never silently replace the signed-in account: ask, and take no answer as no.
        bool confirmed = false;
        // With no handler, a refusal or an exception, confirmed stays false and the token is not
        // used.
        if (confirmAccountSwitch) {
          try {
            confirmed = co_await confirmAccountSwitch(*account);
          } catch (const std::exception& e) {
            logE(kLinksTag, std::string("confirmação de troca de conta falhou: ") + e.what());
          }
        }
        if (!confirmed) {
          logI(kLinksTag, "link de entrada ignorado: sessão ativa e troca não confirmada");
          co_return;
        }
      }
      std::exception_ptr failure;
      try {
        co_await t->loginWithToken(tok);
      } catch (...) {
        // Any exception type is caught here, so a failed login ends in the log and, if the target
        // has a notice callback, in a message to the user.
        failure = std::current_exception();
      }
      if (failure) {
        logE(kLinksTag, "entrada por link falhou: " + describeException(failure));
        if (t->notice) t->notice(errorText(failure));
      }
    };
    spawn(std::string(kLinksTag), run(shared, *token));
  }));
}

}  // namespace tolvek
