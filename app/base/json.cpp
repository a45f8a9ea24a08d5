#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tolvek {

namespace bj = boost::json;

namespace {
// Where the string that opens at text[i] ends (just past its closing quote), or text.size().
size_t jsonStringEnd(std::string_view text, size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// The text with each array or object that opens deeper than maxDepth replaced by null, in one
// pass without recursion. None when a dropped value's brackets do not pair up or a string in it
// has no end (the parse of the text as it stands then reports the fault).
std::optional<std::string> jsonWithoutDeepValues(std::string_view text, size_t maxDepth) {
  std::string out;
  std::vector<char> closers;  // inside a dropped value
  size_t depth = 0;
  size_t copied = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = jsonStringEnd(text, i);
    } else if ((c == '[' || c == '{') && depth == maxDepth) {
      const size_t start = i;
      closers.clear();
      while (i < text.size()) {
        const char d = text[i];
        if (d == '"') {
          i = jsonStringEnd(text, i);
          continue;
        }
        ++i;
        if (d == '[' || d == '{') {
          closers.push_back(d == '[' ? ']' : '}');
        } else if (d == ']' || d == '}') {
          if (closers.back() != d) return std::nullopt;
          closers.pop_back();
          if (closers.empty()) break;
        }
      }
      if (!closers.empty()) return std::nullopt;
      out.append(text, copied, start - copied);
      out += "null";
      copied = i;
    } else {
      if (c == '[' || c == '{') ++depth;
      if ((c == ']' || c == '}') && depth > 0) --depth;
      ++i;
    }
  }
  out.append(text, copied);
  return out;
}

// Parses text into storage made by makeStorage. Only a document that nests too deep, which
// ordinary answers never do, pays for a second pass.
template <typename MakeStorage>
Json parseWithin(std::string_view text, boost::system::error_code& ec, MakeStorage makeStorage) {
  bj::parse_options options;
  options.max_depth = kJsonMaxDepth;
  Json v = bj::parse(bj::string_view(text.data(), text.size()), ec, makeStorage(), options);
  if (ec != bj::error::too_deep) return v;
  std::optional<std::string> trimmed = jsonWithoutDeepValues(text, kJsonMaxDepth);
  if (!trimmed) return v;
  ec.clear();
  return bj::parse(bj::string_view(trimmed->data(), trimmed->size()), ec, makeStorage(), options);
}

bj::storage_ptr jsonDefaultStorage() { return {}; }
bj::storage_ptr jsonArena() { return bj::make_shared_resource<bj::monotonic_resource>(); }
}  // namespace

Json parseJson(std::string_view text) {
  boost::system::error_code ec;
  Json v = parseWithin(text, ec, jsonDefaultStorage);
  if (ec) throw FormatError("JSON inválido: " + ec.message());
  return v;
}

Json parseJsonLarge(std::string_view text) {
  boost::system::error_code ec;
  Json v = parseWithin(text, ec, jsonArena);
  if (ec) throw FormatError("JSON inválido: " + ec.message());
  return v;
}

std::optional<Json> tryParseJson(std::string_view text) {
  boost::system::error_code ec;
  Json v = parseWithin(text, ec, jsonDefaultStorage);
  if (ec) return std::nullopt;
  return v;
}

std::string formatDouble(double d) {
  if (!std::isfinite(d)) return "null";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  // Shortest digits that read back to the same double.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci is like "-1.2345e+02" or "5e-07"
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  size_t e = sci.find('e');
  std::string mant = sci.substr(0, e);
  int exp = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out;
  double mag = std::fabs(d);
  if (mag >= 1e21 || mag < 1e-6) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "e";
    out += exp >= 0 ? "+" : "-";
    out += std::to_string(std::abs(exp));
  } else if (exp >= 0) {
    if (static_cast<int>(digits.size()) <= exp + 1) {
      out = digits + std::string(exp + 1 - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
    }
  } else {
    out = "0." + std::string(-exp - 1, '0') + digits;
  }
  return neg ? "-" + out : out;
}

std::string jsonQuote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {
void write(std::string& out, const Json& v) {
  switch (v.kind()) {
    case bj::kind::null: out += "null"; break;
    case bj::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case bj::kind::int64: out += std::to_string(v.get_int64()); break;
    case bj::kind::uint64: out += std::to_string(v.get_uint64()); break;
    case bj::kind::double_: out += formatDouble(v.get_double()); break;
    case bj::kind::string: out += jsonQuote(sv(v.get_string())); break;
    case bj::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out += ',';
        first = false;
        write(out, e);
      }
      out += ']';
      break;
    }
    case bj::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& kv : v.get_object()) {
        if (!first) out += ',';
        first = false;
        out += jsonQuote(std::string_view(kv.key().data(), kv.key().size()));
        out += ':';
        write(out, kv.value());
      }
      out += '}';
      break;
    }
  }
}
}  // namespace

std::string toJson(const Json& v) {
  std::string out;
  write(out, v);
  return out;
}

const Json* field(const Json& v, std::string_view key) {
  const auto* o = v.if_object();
  if (!o) return nullptr;
  return o->if_contains(bj::string_view(key.data(), key.size()));
}

std::optional<std::string> asString(const Json& v) {
  if (const auto* s = v.if_string()) return std::string(s->data(), s->size());
  return std::nullopt;
}

std::optional<int64_t> asInt(const Json& v) {
  if (const auto* i = v.if_int64()) return *i;
  if (const auto* u = v.if_uint64()) {
    if (*u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(*u);
  }
  return std::nullopt;
}

std::optional<int64_t> asWholeNumber(const Json& v) {
  if (auto i = asInt(v)) return i;
  if (const auto* d = v.if_double()) {
    if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18) return static_cast<int64_t>(*d);
  }
  return std::nullopt;
}

std::optional<int64_t> asTruncatedInt(const Json& v) {
  if (auto i = asInt(v)) return i;
  if (const auto* d = v.if_double()) {
    if (std::isfinite(*d) && std::fabs(*d) < 9.2e18) return static_cast<int64_t>(std::trunc(*d));
  }
  return std::nullopt;
}

std::optional<int64_t> optTruncatedInt(const Json& v, std::string_view key) {
  const Json* f = field(v, key);
  return f ? asTruncatedInt(*f) : std::nullopt;
}

std::optional<std::string> optString(const Json& v, std::string_view key) {
  const Json* f = field(v, key);
  return f ? asString(*f) : std::nullopt;
}

std::optional<int64_t> optInt(const Json& v, std::string_view key) {
  const Json* f = field(v, key);
  return f ? asInt(*f) : std::nullopt;
}

std::optional<int64_t> optWholeNumber(const Json& v, std::string_view key) {
  const Json* f = field(v, key);
  return f ? asWholeNumber(*f) : std::nullopt;
}

std::optional<double> optNumber(const Json& v, std::string_view key) {
  const Json* f = field(v, key);
  if (!f) return std::nullopt;
  if (const auto* d = f->if_double()) return *d;
  if (const auto* i = f->if_int64()) return static_cast<double>(*i);
  if (const auto* u = f->if_uint64()) return static_cast<double>(*u);
  return std::nullopt;
}

std::optional<bool> optBool(const Json& v, std::string_view key) {
  const Json* f = field(v, key);
  if (f && f->is_bool()) return f->get_bool();
  return std::nullopt;
}

const JsonObject* optObject(const Json& v, std::string_view key) {
  const Json* f = field(v, key);
  return f ? f->if_object() : nullptr;
}

const JsonArray* optArray(const Json& v, std::string_view key) {
  const Json* f = field(v, key);
  return f ? f->if_array() : nullptr;
}

std::vector<std::string> stringList(const Json& v, std::string_view key) {
  const auto* a = optArray(v, key);
  return a ? stringsOf(*a) : std::vector<std::string>();
}

std::vector<std::string> stringsOf(const JsonArray& list) {
  std::vector<std::string> out;
  for (const auto& e : list)
    if (const auto* s = e.if_string()) out.emplace_back(sv(*s));
  return out;
}

bool eventTypeIs(const Json& event, std::string_view type) {
  const Json* t = field(event, "type");
  return t && t->is_string() && sv(t->get_string()) == type;
}

}  // namespace tolvek
