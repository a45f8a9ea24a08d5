// Api: homeserver discovery, the region probe and the session made from a sign-in answer.
#include <libsoup/soup.h>

#include "core/api/api.h"
#include "base/text.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {

// Trimming comes first, since a trailing blank would hide the slashes from the loop. " chat// "
// becomes "chat", so a path that starts with "/" can be appended without doubling it. Input made
// only of slashes ends up empty.
std::string discoveryClean(std::string_view input) {
  std::string s = trimmed(input);
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Does the same for a base_url sent by a server, but leaves blanks alone.
std::string discoveryStripSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The host of "host[:port][/path]" (brackets kept for IPv6).
std::string discoveryHostOf(std::string_view s) {
  std::string_view hostPort = s.substr(0, s.find_first_of("/?#"));
  if (!hostPort.empty() && hostPort.front() == '[') {
    // An IPv6 address has colons of its own, so the end is the bracket and not the first colon:
    // "[::1]:8008/x" gives "[::1]". Without a closing bracket the whole host part is returned.
    size_t close = hostPort.find(']');
    return std::string(close == std::string_view::npos ? hostPort : hostPort.substr(0, close + 1));
  }
  return std::string(hostPort.substr(0, hostPort.find(':')));
}

// GET of url with its own time-out; gives the status and the body (at most 1 MiB).
Task<std::pair<int, std::string>> discoveryGet(std::shared_ptr<IoClient> client, std::string url,
                                               int64_t timeoutMs) {
  // One deadline covers both the send and the body read, so timeoutMs limits the whole exchange
  // and not each half.
  Deadline deadline(client.get(), timeoutMs);
  IoRequest req;
  req.method = "GET";
  req.url = std::move(url);
  IoResponse r = co_await client->send(std::move(req), deadline);
  std::optional<std::string> body = co_await ioReadAll(r.body.get(), deadline, 1 << 20);
  // When no body comes back the status is still reported, with an empty string beside it.
  co_return std::make_pair(r.status, body.value_or(std::string()));
}

}  // namespace

// The order counts, because discover stops at the first candidate that answers. Lower case serves
// only the scheme test; the returned text keeps the user's spelling.
std::vector<std::string> Api::discoveryCandidates(std::string_view input) {
  const std::string cleaned = discoveryClean(input);
  const std::string lower = asciiLower(cleaned);
  // A scheme the user wrote is the only one tried.
  if (startsWith(lower, "https://") || startsWith(lower, "http://")) return {cleaned};
  // Plain http only for this machine; anything else, with or without a port, over https.
  if (isLoopbackHost(discoveryHostOf(cleaned))) return {"http://" + cleaned, "https://" + cleaned};
  return {"https://" + cleaned};
}

bool Api::acceptableBaseUrl(std::string_view url) {
  GUri* uri = g_uri_parse(std::string(url).c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  if (!uri) return false;
  // The getters return pointers owned by uri, so scheme and host are copied before the unref.
  std::string scheme = asciiLower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  if (host.empty()) return false;
  return scheme == "https" || (scheme == "http" && isLoopbackHost(host));
}

// For each candidate the well-known document is asked first, and its base_url wins if acceptable.
// Otherwise the candidate itself is taken if its versions endpoint answers 200.
Task<std::string> Api::discover(std::string input) {
  const std::string cleaned = discoveryClean(input);
  auto client = std::make_shared<IoClient>();
  std::optional<std::string> found;
  for (const std::string& candidate : discoveryCandidates(input)) {
    try {
      auto [status, body] = co_await discoveryGet(client, candidate + "/.well-known/matrix/client", 8000);
      if (status == 200) {
        if (auto doc = tryParseJson(body)) {
          const Json* hsObj = optObject(*doc, "m.homeserver") ? field(*doc, "m.homeserver") : nullptr;
          if (auto base = hsObj ? optString(*hsObj, "base_url") : std::nullopt) {
            std::string clean = discoveryStripSlashes(*base);
            // An address that is refused here leaves found empty, so the versions check below
            // still gets its turn.
            if (acceptableBaseUrl(clean)) found = clean;
          }
        }
      }
    } catch (const std::exception&) {
      // any failure moves on to the next step
    }
    if (found) break;
    try {
      auto answer = co_await discoveryGet(client, candidate + "/_matrix/client/versions", 8000);
      if (answer.first == 200) found = candidate;
    } catch (const std::exception&) {
    }
    if (found) break;
  }
  client->close();
  if (found) co_return *found;
  // Status 0 means that no single HTTP answer stands behind this error.
  throw ApiException(0, "M_UNKNOWN",
                     tr("Não encontrei um servidor Tolvek em ", "Couldn't find a Tolvek server at ") + "\"" +
                         cleaned + "\"");
}

// The first GET is untimed and absorbs one-off costs; only the second is measured. The HTTP status
// is ignored, so an error answer still yields a time, while an exception in either request yields
// nullopt.
Task<std::optional<std::chrono::microseconds>> Api::probe(std::string url) {
  auto client = std::make_shared<IoClient>();
  std::optional<std::chrono::microseconds> result;
  try {
    co_await discoveryGet(client, url, 3000);
    // The monotonic clock is unaffected by changes to the system time, and it already counts in
    // microseconds.
    const gint64 started = g_get_monotonic_time();
    co_await discoveryGet(client, url, 3000);
    result = std::chrono::microseconds(g_get_monotonic_time() - started);
  } catch (const std::exception&) {
    result.reset();
  }
  client->close();
  co_return result;
}

Session Api::sessionFrom(const std::string& baseUrl, const Json& answer) {
  Session s;
  s.homeserver = baseUrl;
  if (const Json* wk = optObject(answer, "well_known") ? field(answer, "well_known") : nullptr) {
    if (const Json* hsObj = optObject(*wk, "m.homeserver") ? field(*wk, "m.homeserver") : nullptr) {
      if (auto base = optString(*hsObj, "base_url")) {
        std::string clean = discoveryStripSlashes(*base);
        // A server may move us only to https (or to this machine).
        if (acceptableBaseUrl(clean)) s.homeserver = clean;
      }
    }
  }
  s.userId = requiredText(answer, "user_id");
  s.deviceId = requiredText(answer, "device_id");
  s.accessToken = requiredText(answer, "access_token");
  s.username = optString(answer, "zentor.username");
  s.email = optString(answer, "zentor.email");
  const Json* ev = field(answer, "zentor.email_verified");
  // Only an explicit boolean false counts as unverified. A missing field, null or the string
  // "false" all give true.
  s.emailVerified = !(ev && ev->is_bool() && !ev->get_bool());
  return s;
}

}  // namespace tolvek
