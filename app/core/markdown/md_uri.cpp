/*
 * Turns typed link text into one normalised string plus offsets that mark its parts. The parser
 * walks the input once from left to right (scheme, authority, path, query, fragment), appends each
 * encoded part to text_ and records the offset reached, so the accessors only slice that string.
 * The offsets therefore index the normalised output, not the input. Only the scheme and the
 * authority can make parsing fail; from the path on, each character is either kept or
 * percent-encoded.
 */
#include "core/markdown/md_uri.h"

#include "base/text.h"
#include "core/markdown/md_chars.h"

namespace tolvek {

namespace {

using md::isAsciiAlpha;
using md::isAsciiDigit;
using md::isHexDigit;

bool isUnreserved(char16_t c) {
  return isAsciiAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char16_t c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

enum class Part { UserInfo, Path, Query, Fragment };

// A character refused here is percent-encoded by encodeLenient, not rejected. UserInfo leaves out
// "@", so in "a@b@host" the first "@" becomes %40 and the last one stays the only separator.
bool allowedIn(Part part, char16_t c) {
  if (isUnreserved(c) || isSubDelim(c)) return true;
  switch (part) {
    case Part::UserInfo: return c == ':';
    case Part::Path: return c == ':' || c == '@' || c == '/';
    case Part::Query:
    case Part::Fragment: return c == ':' || c == '@' || c == '/' || c == '?';
  }
  return false;
}

void appendPercent(std::string& out, unsigned char byte) {
  static const char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[byte >> 4];
  out += hex[byte & 0xF];
}

char upperHex(char16_t c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : char(c); }

// Appends the code point at s[i] percent-encoded as UTF-8 and advances i past it.
void appendEncodedCodePoint(std::string& out, std::u16string_view s, size_t& i) {
  char32_t cp = md::codePointAt(s, i);
  // A code point above 0xFFFF took a surrogate pair, two units; advancing by one would encode its
  // low half a second time.
  i += cp > 0xFFFF ? 2 : 1;
  // A lone surrogate has no UTF-8 form, so U+FFFD takes its place and comes out as %EF%BF%BD.
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
  std::string utf8;
  appendUtf8(utf8, cp);
  for (char b : utf8) appendPercent(out, static_cast<unsigned char>(b));
}

// A component in its normalised form: allowed characters as they are, valid escapes with
// upper-case digits, everything else (a stray "%" too) percent-encoded.
std::string encodeLenient(std::u16string_view s, Part part) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char16_t c = s[i];
    // Both digits must lie inside s. "%2f" is kept as the escape "%2F" and never decoded, while
    // "%4" at the end is a stray "%" and gives "%254".
    if (c == '%' && i + 2 < s.size() && isHexDigit(s[i + 1]) && isHexDigit(s[i + 2])) {
      out += '%';
      out += upperHex(s[i + 1]);
      out += upperHex(s[i + 2]);
      i += 3;
    } else if (c < 0x80 && c != '%' && allowedIn(part, c)) {
      out += char(c);
      ++i;
    } else {
      appendEncodedCodePoint(out, s, i);
    }
  }
  return out;
}

// A registered name: unreserved characters, sub-delimiters and escapes; letters of other
// scripts are encoded. Any other ASCII character makes it no host.
std::optional<std::string> normaliseRegName(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char16_t c = s[i];
    if (c == '%') {
      // Stricter than encodeLenient: a stray "%" refuses the whole host instead of being encoded.
      if (i + 2 >= s.size() || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2])) return std::nullopt;
      out += '%';
      out += upperHex(s[i + 1]);
      out += upperHex(s[i + 2]);
      i += 3;
    } else if (c < 0x80) {
      if (!isUnreserved(c) && !isSubDelim(c)) return std::nullopt;
      // Letters go to lower case but the digits of escapes to upper case: "EX%c3%a4" becomes
      // "ex%C3%A4".
      out += char(md::asciiLower(c));
      ++i;
    } else {
      appendEncodedCodePoint(out, s, i);
    }
  }
  return out;
}

// Accepts exactly four decimal numbers from 0 to 255, without leading zeros and with nothing after
// them. At most three digits are read per number, so value cannot overflow; in "1234.0.0.1" the
// "4" then fails the test for a dot.
bool isIpv4(std::u16string_view s) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t b = i;
    int value = 0;
    while (i < s.size() && isAsciiDigit(s[i]) && i - b < 3) value = value * 10 + (s[i++] - '0');
    size_t len = i - b;
    if (len == 0 || value > 255 || (len > 1 && s[b] == '0')) return false;
    ++parts;
    if (i == s.size()) return parts == 4;
    if (s[i] != '.' || parts == 4) return false;
    ++i;
  }
}

// IPv6address of RFC 3986: eight groups of hex digits, "::" for a run of zero groups, the
// last two groups possibly written as an IPv4 address.
bool isIpv6(std::u16string_view s) {
  int groups = 0;
  bool gap = false;
  size_t i = 0;
  if (s.substr(0, 2) == u"::") {
    gap = true;
    i = 2;
    if (i == s.size()) return true;
  } else if (!s.empty() && s[0] == ':') {
    return false;
  }
  while (i < s.size()) {
    size_t b = i;
    while (i < s.size() && isHexDigit(s[i]) && i - b < 4) ++i;
    // A dot after the digits means they began an IPv4 tail, which is checked again from b to the
    // end of the text. A fifth hex digit in a row is refused here as well.
    if (i < s.size() && (s[i] == '.' || (isHexDigit(s[i]) && i - b == 4))) {
      if (s[i] != '.') return false;
      if (!isIpv4(s.substr(b))) return false;
      groups += 2;
      i = s.size();
      break;
    }
    if (i == b) return false;
    ++groups;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (gap) return false;
      gap = true;
      ++i;
      if (i == s.size()) break;
    } else if (i == s.size()) {
      return false;  // a single trailing ":"
    }
  }
  // The gap must stand for at least one group: "1:2:3:4:5:6:7::" passes with seven written groups,
  // but eight groups beside a gap do not.
  return gap ? groups < 8 : groups == 8;
}

// "v", at least one hex digit, a dot and at least one more character, so the shortest form is four
// units long, as in "v1.a".
bool isIpFuture(std::u16string_view s) {
  if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V')) return false;
  size_t i = 1;
  while (i < s.size() && isHexDigit(s[i])) ++i;
  if (i == 1 || i >= s.size() || s[i] != '.') return false;
  if (++i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!isUnreserved(s[i]) && !isSubDelim(s[i]) && s[i] != ':') return false;
  return true;
}

// Parses user information, host and port into their normalised forms.
struct Authority {
  std::optional<std::string> userInfo;
  std::string host;
  std::string port;
  bool hasPort = false;
};

std::optional<Authority> parseAuthority(std::u16string_view authority) {
  Authority out;
  std::u16string_view hostPort = authority;
  if (auto at = authority.rfind(u'@'); at != std::u16string_view::npos) {
    // Set even when nothing stands before the "@", so an empty user information is kept apart from
    // a missing one.
    out.userInfo = encodeLenient(authority.substr(0, at), Part::UserInfo);
    hostPort = authority.substr(at + 1);
  }
  std::u16string_view portText;
  // Brackets are looked for first, because the colons inside an IPv6 literal would otherwise be
  // taken for the start of the port.
  if (!hostPort.empty() && hostPort[0] == '[') {
    auto close = hostPort.find(u']');
    if (close == std::u16string_view::npos) return std::nullopt;
    std::u16string_view literal = hostPort.substr(1, close - 1);
    if (!isIpv6(literal) && !isIpFuture(literal)) return std::nullopt;
    out.host.push_back('[');
    // Both literal checks admit ASCII only, so narrowing to char loses nothing.
    for (char16_t c : literal) out.host.push_back(char(md::asciiLower(c)));
    out.host.push_back(']');
    std::u16string_view after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      out.hasPort = true;
      portText = after.substr(1);
    }
  } else {
    auto colon = hostPort.find(u':');
    if (colon != std::u16string_view::npos) {
      out.hasPort = true;
      portText = hostPort.substr(colon + 1);
    }
    auto name = normaliseRegName(hostPort.substr(0, colon));
    if (!name) return std::nullopt;
    out.host = std::move(*name);
  }
  for (char16_t c : portText) {
    if (!isAsciiDigit(c)) return std::nullopt;
    out.port += char(c);
  }
  return out;
}

}  // namespace

std::optional<MdUri> MdUri::parse(std::string_view text) { return parse(toUtf16(text)); }

std::optional<MdUri> MdUri::parse(std::u16string_view s) {
  if (s.empty() || !isAsciiAlpha(s[0])) return std::nullopt;
  size_t i = 1;
  while (i < s.size() && (isAsciiAlpha(s[i]) || isAsciiDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  if (i >= s.size() || s[i] != ':') return std::nullopt;

  MdUri uri;
  std::string& out = uri.text_;
  out.reserve(s.size() + 8);
  for (size_t k = 0; k < i; ++k) out += char(md::asciiLower(s[k]));
  uri.schemeEnd_ = uint32_t(out.size());
  out += ':';
  ++i;

  if (s.substr(i, 2) == u"//") {
    size_t b = i + 2, e = b;
    while (e < s.size() && s[e] != '/' && s[e] != '?' && s[e] != '#') ++e;
    auto authority = parseAuthority(s.substr(b, e - b));
    if (!authority) return std::nullopt;
    uri.hasAuthority_ = true;
    out += "//";
    if (authority->userInfo) {
      uri.hasUserInfo_ = true;
      out += *authority->userInfo;
      out += '@';
    }
    uri.hostBegin_ = uint32_t(out.size());
    out += authority->host;
    uri.hostEnd_ = uint32_t(out.size());
    // An empty port is dropped, as normalisation does.
    if (!authority->port.empty()) out += ":" + authority->port;
    i = e;
  } else {
    uri.hostBegin_ = uri.hostEnd_ = uint32_t(out.size());
  }
  // Equals hostEnd_ when no port was written, which is how port() recognises that there is none.
  uri.portEnd_ = uint32_t(out.size());

  size_t pathEnd = i;
  while (pathEnd < s.size() && s[pathEnd] != '?' && s[pathEnd] != '#') ++pathEnd;
  out += encodeLenient(s.substr(i, pathEnd - i), Part::Path);
  // queryEnd_ is set here too, so that without a query fragment() still finds its "#" at
  // queryEnd_.
  uri.pathEnd_ = uri.queryEnd_ = uint32_t(out.size());
  i = pathEnd;
  if (i < s.size() && s[i] == '?') {
    size_t e = i + 1;
    while (e < s.size() && s[e] != '#') ++e;
    // The flag keeps "x:a?" apart from "x:a": the first has an empty query, the second none.
    uri.hasQuery_ = true;
    out += '?';
    out += encodeLenient(s.substr(i + 1, e - i - 1), Part::Query);
    uri.queryEnd_ = uint32_t(out.size());
    i = e;
  }
  if (i < s.size() && s[i] == '#') {
    uri.hasFragment_ = true;
    out += '#';
    // A further "#" is not allowed in a fragment and becomes %23.
    out += encodeLenient(s.substr(i + 1), Part::Fragment);
  }
  return uri;
}

std::optional<std::string_view> MdUri::userInfo() const {
  if (!hasUserInfo_) return std::nullopt;
  // Skips the "://" after the scheme and leaves out the "@" before the host.
  return part(schemeEnd_ + 3, hostBegin_ - 1);
}

std::optional<std::string_view> MdUri::query() const {
  if (!hasQuery_) return std::nullopt;
  return part(pathEnd_ + 1, queryEnd_);
}

std::optional<std::string_view> MdUri::fragment() const {
  if (!hasFragment_) return std::nullopt;
  return part(queryEnd_ + 1, text_.size());
}

}  // namespace tolvek
