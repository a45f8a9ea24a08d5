// A URI as links in message text carry it: parsed by the generic syntax of RFC 3986 and kept
// in its normalised form (scheme and host in lower case, percent-escapes in upper case).
// The parser is lenient where people type links: characters that a URI may not hold
// literally (non-ASCII letters, a stray "%", quotes, braces) are percent-encoded in the
// path, query, fragment and user information, and non-ASCII host names are encoded too.
// It refuses what cannot be a URI: a bad scheme, a port that is not a number, a broken IP
// literal, a host with characters no host may hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

class MdUri {
 public:
  // None when text is not a URI with a scheme.
  static std::optional<MdUri> parse(std::string_view text);
  static std::optional<MdUri> parse(std::u16string_view text);

  // The serialisation of the normalised parts (always ASCII).
  const std::string& toString() const { return text_; }

  std::string_view scheme() const { return part(0, schemeEnd_); }
  bool hasAuthority() const { return hasAuthority_; }
  std::optional<std::string_view> userInfo() const;
  std::string_view host() const { return part(hostBegin_, hostEnd_); }
  // Digits; empty when there is no port.
  std::string_view port() const { return portEnd_ > hostEnd_ ? part(hostEnd_ + 1, portEnd_) : std::string_view{}; }
  std::string_view path() const { return part(portEnd_, pathEnd_); }
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  bool operator==(const MdUri& other) const { return text_ == other.text_; }

 private:
  std::string_view part(size_t b, size_t e) const { return std::string_view(text_).substr(b, e - b); }

  std::string text_;
  // Offsets into text_ where the parts end (and the host begins).
  uint32_t schemeEnd_ = 0, hostBegin_ = 0, hostEnd_ = 0, portEnd_ = 0, pathEnd_ = 0, queryEnd_ = 0;
  bool hasAuthority_ = false, hasUserInfo_ = false, hasQuery_ = false, hasFragment_ = false;
};

}  // namespace tolvek
