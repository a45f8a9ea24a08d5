#include "base/fast_json.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

namespace tolvek {

namespace sd = simdjson::dom;

// A simdjson parser and the buffers it keeps (the text's padded copy, the tape, the strings).
class FastJsonDocument::Parser {
 public:
  sd::parser parser;
  FastJsonTape tape;  // of the last parse
  // The text's copy with the padding the parser reads past its end.
  std::unique_ptr<char[]> text;
  size_t textCapacity = 0;
};

namespace {

// Nesting the fast parser reads; deeper texts go to parseJsonDocument, which reads values past
// kJsonMaxDepth as null. Kept well below that limit so that the two never disagree on where it is.
constexpr size_t kFastJsonMaxDepth = kJsonMaxDepth / 2;
// The least capacity a parser is set up with: incremental syncs then never grow it.
constexpr size_t kFastJsonMinCapacity = 64 * 1024;
// Parsers kept while unused: a sync at a time, and one more.
constexpr size_t kFastJsonKeptParsers = 2;
// Objects up to this size are checked for repeated keys by comparing each key with the earlier.
constexpr size_t kFastJsonScannedKeys = 16;

class ParserPool {
 public:
  std::unique_ptr<FastJsonDocument::Parser> take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        auto p = std::move(free_.back());
        free_.pop_back();
        return p;
      }
    }
    return std::make_unique<FastJsonDocument::Parser>();
  }
  void give(std::unique_ptr<FastJsonDocument::Parser> p) {
    if (!p) return;
    std::lock_guard lock(mutex_);
    if (free_.size() < kFastJsonKeptParsers) free_.push_back(std::move(p));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<FastJsonDocument::Parser>> free_;
};

ParserPool& parserPool() {
  static ParserPool* pool = new ParserPool;  // never destroyed: documents may outlive statics
  return *pool;
}

// The same check for an object of many keys, through a hash set.
[[gnu::noinline]] bool fastManyKeysUnique(const FastJsonTape& tape, uint32_t i) {
  std::unordered_set<std::string_view> seen;
  const uint32_t end = tape.after(i) - 1;
  for (uint32_t k = i + 1; k < end; k = tape.after(k + 1))
    if (!seen.insert(tape.stringAt(k)).second) return false;
  return true;
}

// A key's length and first eight bytes in one word: keys whose words differ differ. The bytes
// past a short key are masked off (the string buffer is padded, so the load stays inside it).
uint64_t fastKeyWord(const FastJsonTape& tape, uint32_t k) {
  const uint8_t* s = tape.strings + (tape.words[k] & 0x00FFFFFFFFFFFFFF);
  uint32_t length;
  std::memcpy(&length, s, sizeof length);
  uint64_t head;
  std::memcpy(&head, s + sizeof length, sizeof head);
  if (length < sizeof head) head &= (uint64_t{1} << (8 * length)) - 1;
  return head ^ (uint64_t{length} * 0x9E3779B97F4A7C15u);
}

// Whether the container opening at index i, and every one inside it, holds no real number (the
// two parsers round some reals differently) and no object a key twice (the other parser keeps the
// last value at the first key's place). Each value is visited once; an object's keys are compared
// as its entries are passed.
bool fastContainerReadsAlike(const FastJsonTape& tape, uint32_t i) {
  const uint64_t* words = tape.words;
  const uint32_t end = static_cast<uint32_t>(words[i]) - 1;  // its closing word
  const bool object = tape.typeAt(i) == '{';
  const bool few = tape.countAt(i) <= kFastJsonScannedKeys;
  if (object && !few && !fastManyKeysUnique(tape, i)) return false;
  // Left unset: only the first n are read.
  uint64_t keys[kFastJsonScannedKeys];
  uint32_t at[kFastJsonScannedKeys];
  size_t n = 0;
  for (uint32_t k = i + 1; k < end;) {
    if (object) {
      if (few) {
        const uint64_t key = fastKeyWord(tape, k);
        for (size_t j = 0; j < n; ++j)
          if (keys[j] == key && tape.stringAt(at[j]) == tape.stringAt(k)) return false;
        keys[n] = key;
        at[n++] = k;
      }
      ++k;  // the value follows its key
    }
    switch (tape.typeAt(k)) {
      case 'd':
        return false;
      case 'l':
      case 'u':
        k += 2;  // the number's own word
        break;
      case '{':
      case '[':
        if (!fastContainerReadsAlike(tape, k)) return false;
        k = static_cast<uint32_t>(words[k]);
        break;
      default:
        ++k;
        break;
    }
  }
  return true;
}

// Whether parseJsonDocument reads the text exactly as the fast parser did.
bool fastReadsAlike(const FastJsonTape& tape) {
  switch (tape.typeAt(1)) {  // the root value follows the tape's first word
    case 'd':
      return false;
    case '{':
    case '[':
      return fastContainerReadsAlike(tape, 1);
    default:
      return true;
  }
}

Json fastToBoost(FastJsonView v) {
  if (v.isArray()) {
    JsonArray out;
    out.reserve(v.size());
    for (FastJsonView item : v.items()) out.push_back(fastToBoost(item));
    return out;
  }
  if (v.isObject()) {
    JsonObject out;
    out.reserve(v.size());
    for (const auto [key, value] : v.entries())
      out.emplace(boost::json::string_view(key.data(), key.size()), fastToBoost(value));
    return out;
  }
  if (auto s = v.stringView()) return boost::json::string(s->data(), s->size());
  if (auto i = v.int64()) return *i;
  if (auto u = v.uint64()) return *u;
  if (auto d = v.real()) return *d;
  if (auto b = v.boolean()) return *b;
  return nullptr;
}

}  // namespace

Json FastJsonView::toBoost() const { return *this ? fastToBoost(*this) : Json(); }

FastJsonDocument::FastJsonDocument(std::unique_ptr<Parser> parser, FastJsonView root)
    : parser_(std::move(parser)), root_(root) {}

FastJsonDocument::FastJsonDocument(JsonDocument fallback) : fallback_(std::move(fallback)) {}

FastJsonDocument::FastJsonDocument(FastJsonDocument&&) noexcept = default;

FastJsonDocument::~FastJsonDocument() { parserPool().give(std::move(parser_)); }

namespace {

// Sets the parser up for a text of this size, its buffers in huge pages where the system gives
// them (a first sync would otherwise fault in its tape 4 KiB at a time). False when there is no
// memory for them.
bool fastParserFor(FastJsonDocument::Parser& parser, size_t textSize) {
  sd::parser& p = parser.parser;
  if (p.capacity() < textSize || p.max_depth() != kFastJsonMaxDepth) {
    const size_t capacity = std::max(textSize, kFastJsonMinCapacity);
    // The parser sets up its own buffers here, the document's tape and strings on the first parse
    // unless they are made now.
    if (p.allocate(capacity, kFastJsonMaxDepth) || p.doc.allocate(capacity)) return false;
    jsonAdviseHugePages(p.doc.tape.get(), (capacity + 3) * sizeof(uint64_t));
    jsonAdviseHugePages(p.doc.string_buf.get(), capacity * 5 / 3);
    jsonAdviseHugePages(p.implementation->structural_indexes.get(), capacity * sizeof(uint32_t));
  }
  return true;
}

// The parser's own copy of a text, with the padding the parser reads past its end.
const char* fastPaddedCopy(FastJsonDocument::Parser& parser, std::string_view text) {
  if (parser.textCapacity < text.size() + simdjson::SIMDJSON_PADDING) {
    parser.textCapacity = std::max(text.size(), kFastJsonMinCapacity) + simdjson::SIMDJSON_PADDING;
    parser.text.reset(new (std::nothrow) char[parser.textCapacity]);
    if (!parser.text) {
      parser.textCapacity = 0;
      return nullptr;
    }
    jsonAdviseHugePages(parser.text.get(), parser.textCapacity);
  }
  std::memcpy(parser.text.get(), text.data(), text.size());
  std::memset(parser.text.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
  return parser.text.get();
}

// Parses the size bytes at padded (readable SIMDJSON_PADDING bytes further) with parser's
// buffers; false when simdjson refuses them.
bool fastParse(FastJsonDocument::Parser& parser, const char* padded, size_t size) {
  sd::parser& p = parser.parser;
  sd::element root;
  if (p.parse(padded, size, false).get(root)) return false;
  parser.tape = {p.doc.tape.get(), p.doc.string_buf.get()};
  return true;
}

}  // namespace

FastJsonDocument parseFastJsonDocument(std::string_view text) {
  auto parser = parserPool().take();
  // The parser's buffers first: the heap room made next is for the model the text builds.
  const bool ready = fastParserFor(*parser, text.size());
  jsonHeapRoomFor(text.size());
  const char* padded = ready ? fastPaddedCopy(*parser, text) : nullptr;
  if (padded && fastParse(*parser, padded, text.size()) && fastReadsAlike(parser->tape)) {
    const FastJsonView view(&parser->tape, 1);  // the root value follows the tape's first word
    return FastJsonDocument(std::move(parser), view);
  }
  parserPool().give(std::move(parser));
  return FastJsonDocument(parseJsonDocument(text));
}

FastJsonDocument parseFastJsonBody(std::string body, const std::function<void(std::string_view)>& refused) {
  auto parser = parserPool().take();
  const size_t size = body.size();
  const bool ready = fastParserFor(*parser, size);
  jsonHeapRoomFor(size);
  bool parsed = false;
  if (ready) {
    body.resize(size + simdjson::SIMDJSON_PADDING, '\0');  // in place when the string has the room
    parsed = fastParse(*parser, body.data(), size);
    body.resize(size);
    if (parsed && fastReadsAlike(parser->tape)) {
      const FastJsonView view(&parser->tape, 1);
      return FastJsonDocument(std::move(parser), view);
    }
  }
  parserPool().give(std::move(parser));
  if (!parsed && refused) refused(body);
  return FastJsonDocument(parseJsonDocument(body));
}

}  // namespace tolvek
