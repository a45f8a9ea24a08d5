#include "base/json.h"
#include "base/json_document.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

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

int jsonHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the "\uXXXX" escape at text[i], or -1 when there is none there.
int jsonEscapedUnit(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int d = jsonHexDigit(text[k]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// The text with each escape of a lone UTF-16 surrogate (a leading half not followed by the escape
// of a trailing half, or a trailing half on its own) replaced by the escape of U+FFFD, which has
// the same length; none when there was nothing to replace. The parser refuses the whole document
// for one such string, and servers pass them on inside any message.
std::optional<std::string> jsonWithoutLoneSurrogates(std::string_view text) {
  std::string out;
  size_t i = text.find('\\');
  while (i != std::string_view::npos && i + 1 < text.size()) {
    const int unit = jsonEscapedUnit(text, i);
    size_t next = i + 2;  // past an escape that is not of a surrogate
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      const int following = unit <= 0xDBFF ? jsonEscapedUnit(text, i + 6) : -1;
      if (following >= 0xDC00 && following <= 0xDFFF) {
        next = i + 12;
      } else {
        if (out.empty()) out.assign(text);
        out.replace(i, 6, "\\ufffd");
        next = i + 6;
      }
    } else if (unit >= 0) {
      next = i + 6;
    }
    i = text.find('\\', next);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Parses text into storage made by makeStorage. Only a document that fails, which ordinary
// answers never do, pays for another pass: one that nests too deep is read with its deep values
// dropped, one with lone surrogate escapes with U+FFFD in their place (each mend at most once).
template <typename MakeStorage>
Json parseWithin(std::string_view text, boost::system::error_code& ec, MakeStorage makeStorage) {
  bj::parse_options options;
  options.max_depth = kJsonMaxDepth;
  std::string mended;
  bool trimmed = false, surrogatesMended = false;
  for (;;) {
    Json v = bj::parse(bj::string_view(text.data(), text.size()), ec, makeStorage(), options);
    if (!ec) return v;
    std::optional<std::string> next;
    if (ec == bj::error::too_deep && !trimmed) {
      trimmed = true;
      next = jsonWithoutDeepValues(text, kJsonMaxDepth);
    } else if (ec != bj::error::too_deep && !surrogatesMended) {
      surrogatesMended = true;
      next = jsonWithoutLoneSurrogates(text);
    }
    if (!next) return v;
    ec.clear();
    mended = std::move(*next);
    text = mended;
  }
}

bj::storage_ptr jsonDefaultStorage() { return {}; }

// ---- Parse arenas kept between parses ------------------------------------------------------------
// A large document (a sync body) is parsed into one block of memory sized from the text, mapped
// once and kept for the next parse, so that a sync neither grows an arena block by block nor
// faults in fresh pages each time, and glibc never sees it (it would hand it back to the system
// after each parse). The parsed value owns its block until it is destroyed; a parse that comes
// while every kept block is in use maps one of its own.

// Texts from this size on are parsed into a kept block.
constexpr size_t kKeptArenaMinText = 256 * 1024;
// A parsed document takes about 3.5 times its text; what does not fit goes to the heap.
constexpr size_t kKeptArenaPerTextByte = 4;
constexpr size_t kKeptArenaAlign = 2 * 1024 * 1024;  // a huge page, where the system gives them
// Blocks kept while unused: a sync and one more large answer at a time.
constexpr size_t kKeptArenas = 2;

struct ArenaBlock {
  unsigned char* data = nullptr;
  size_t size = 0;
};

size_t arenaRounded(size_t size) { return (size + kKeptArenaAlign - 1) / kKeptArenaAlign * kKeptArenaAlign; }

ArenaBlock arenaMap(size_t size) {
  size = arenaRounded(size);
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, size, MADV_HUGEPAGE);
  return {static_cast<unsigned char*>(p), size};
}

void arenaUnmap(const ArenaBlock& b) {
  if (b.data) munmap(b.data, b.size);
}

class ArenaPool {
 public:
  // A block of at least size bytes; throws std::bad_alloc when the system has none to map.
  ArenaBlock take(size_t size) {
    {
      std::lock_guard lock(mutex_);
      auto fits = std::find_if(free_.begin(), free_.end(), [&](const ArenaBlock& b) { return b.size >= size; });
      if (fits != free_.end()) {
        ArenaBlock b = *fits;
        free_.erase(fits);
        return b;
      }
    }
    return arenaMap(size);
  }
  void give(ArenaBlock b) {
    if (!b.data) return;
    {
      std::lock_guard lock(mutex_);
      if (free_.size() < kKeptArenas) {
        free_.push_back(b);
        return;
      }
      // Keep the larger blocks: the next sync is likely as large as the last.
      auto smallest = std::min_element(free_.begin(), free_.end(),
                                       [](const ArenaBlock& x, const ArenaBlock& y) { return x.size < y.size; });
      if (smallest->size < b.size) std::swap(*smallest, b);
    }
    arenaUnmap(b);
  }

 private:
  std::mutex mutex_;
  std::vector<ArenaBlock> free_;
};

ArenaPool& arenaPool() {
  static ArenaPool* pool = new ArenaPool;  // never destroyed: parsed values may outlive statics
  return *pool;
}

// A monotonic arena over a kept block; gives the block back when the last value using it goes.
class KeptArena final : public bj::memory_resource {
 public:
  explicit KeptArena(size_t size) : block_(arenaPool().take(size)), arena_(block_.data, block_.size) {}
  ~KeptArena() override {
    arena_.release();
    arenaPool().give(block_);
  }
  KeptArena(const KeptArena&) = delete;
  KeptArena& operator=(const KeptArena&) = delete;

 private:
  void* do_allocate(size_t n, size_t align) override { return arena_.allocate(n, align); }
  void do_deallocate(void*, size_t, size_t) override {}
  bool do_is_equal(const bj::memory_resource& other) const noexcept override { return this == &other; }

  ArenaBlock block_;
  bj::monotonic_resource arena_;
};
}  // namespace
}  // namespace tolvek

// Values in a kept arena free nothing one by one: destroying a document is one step.
template <>
struct boost::json::is_deallocate_trivial<tolvek::KeptArena> : std::true_type {};

namespace tolvek {
namespace {
// ---- Heap room for what is built from a large document -------------------------------------------
// The model a sync builds takes about 1.4 times the text in small heap blocks. Each fresh 4 KiB
// page the heap grows into costs a page fault on first touch, and on virtual machines with shadow
// page tables far more than that: a first sync spent most of its time there. So before a large
// document is read, the heap's free top is grown to hold what will be built from it and marked for
// huge pages (2 MiB, where the system gives them), and glibc is kept from trimming it back.

// Heap room made per text byte, and at most (blocks up to this size come from the heap, below).
constexpr size_t kHeapRoomPerTextByte = 2;
constexpr size_t kHeapRoomMax = 30 * 1024 * 1024;
constexpr uintptr_t kHugePage = 2 * 1024 * 1024;

}  // namespace

void jsonAdviseHugePages(const void* block, size_t size) {
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

namespace {
void heapRoomFor(size_t textSize) {
  const size_t size = std::min(textSize * kHeapRoomPerTextByte, kHeapRoomMax);
  static std::once_flag thresholds;
  std::call_once(thresholds, [] {
    // glibc's own limits once its thresholds have adapted to large blocks (32 MiB and twice that),
    // set from the start: blocks up to 32 MiB come from the heap, and up to 64 MiB of free heap
    // top stays mapped instead of going back to the system after each sync.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  });
  void* room = std::malloc(size);
  if (!room) return;
  jsonAdviseHugePages(room, size);
  std::free(room);
}

}  // namespace

void jsonHeapRoomFor(size_t textSize) {
  if (textSize >= kKeptArenaMinText) heapRoomFor(textSize);
}

namespace {
bj::storage_ptr jsonArenaFor(std::string_view text) {
  if (text.size() < kKeptArenaMinText) return bj::make_shared_resource<bj::monotonic_resource>();
  heapRoomFor(text.size());
  return bj::make_shared_resource<KeptArena>(text.size() * kKeptArenaPerTextByte);
}

// The same arenas owned by one document: the storage handed to the parser only points at the
// arena (no count to keep, and a value in it frees nothing, so dropping the tree is one step).
bj::storage_ptr jsonOwnedArenaFor(std::string_view text, std::unique_ptr<bj::memory_resource>& arena) {
  arena.reset();  // a mended text's attempt takes the block back
  if (text.size() < kKeptArenaMinText) {
    auto* small = new bj::monotonic_resource;
    arena.reset(small);
    return bj::storage_ptr(small);
  }
  heapRoomFor(text.size());
  auto* kept = new KeptArena(text.size() * kKeptArenaPerTextByte);
  arena.reset(kept);
  return bj::storage_ptr(kept);
}
}  // namespace

JsonDocument::~JsonDocument() = default;

JsonDocument parseJsonDocument(std::string_view text) {
  std::unique_ptr<bj::memory_resource> arena;
  boost::system::error_code ec;
  // Each attempt starts on a fresh arena; the failed one's tree is gone by then.
  Json root = parseWithin(text, ec, [&] { return jsonOwnedArenaFor(text, arena); });
  if (ec) throw FormatError("JSON inválido: " + ec.message());
  return JsonDocument(std::move(arena), std::move(root));
}

Json parseJson(std::string_view text) {
  boost::system::error_code ec;
  Json v = parseWithin(text, ec, jsonDefaultStorage);
  if (ec) throw FormatError("JSON inválido: " + ec.message());
  return v;
}

Json parseJsonLarge(std::string_view text) {
  boost::system::error_code ec;
  Json v = parseWithin(text, ec, [&] { return jsonArenaFor(text); });
  if (ec) throw FormatError("JSON inválido: " + ec.message());
  return v;
}

size_t jsonKeptArenaBytes(size_t textSize) {
  return textSize < kKeptArenaMinText ? 0 : arenaRounded(textSize * kKeptArenaPerTextByte);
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
// Objects up to this size are searched by field() itself.
constexpr size_t kJsonScannedKeys = 16;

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

const Json* field(const JsonObject& o, std::string_view key) {
  // Events and their contents hold a handful of keys, mostly of other lengths than the one looked
  // for: a scan that compares lengths first is several times cheaper there than the library's
  // search. Keys are unique in a parsed object, so the first match is the only one.
  if (o.size() <= kJsonScannedKeys) {
    for (const auto& entry : o) {
      const auto k = entry.key();
      if (k.size() == key.size() && std::memcmp(k.data(), key.data(), key.size()) == 0) return &entry.value();
    }
    return nullptr;
  }
  return o.if_contains(bj::string_view(key.data(), key.size()));
}

const Json* field(const Json& v, std::string_view key) {
  const auto* o = v.if_object();
  return o ? field(*o, key) : nullptr;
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

namespace {
std::optional<std::string_view> stringViewOf(const Json* f) {
  const auto* s = f ? f->if_string() : nullptr;
  return s ? std::optional<std::string_view>(sv(*s)) : std::nullopt;
}
}  // namespace

std::optional<std::string_view> optStringView(const Json& v, std::string_view key) {
  return stringViewOf(field(v, key));
}

std::optional<std::string_view> optStringView(const JsonObject& o, std::string_view key) {
  return stringViewOf(field(o, key));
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

const JsonObject* optObject(const JsonObject& o, std::string_view key) {
  const Json* f = field(o, key);
  return f ? f->if_object() : nullptr;
}

const JsonArray* optArray(const Json& v, std::string_view key) {
  const Json* f = field(v, key);
  return f ? f->if_array() : nullptr;
}

const JsonArray* optArray(const JsonObject& o, std::string_view key) {
  const Json* f = field(o, key);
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
