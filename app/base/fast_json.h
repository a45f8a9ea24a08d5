// A sync body's fast document: simdjson's tape, its strings read in place, behind the reading
// rules of base/json_view.h. A text the fast parser would read otherwise than parseJsonDocument
// (anything it refuses, any real number, any repeated key, deep nesting) is parsed by
// parseJsonDocument instead, so what the readers see is the same either way.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json_document.h"
#include "base/json_view.h"

namespace tolvek {

// simdjson's tape of a parsed text, read in place: one 64-bit word per value (a type character in
// the top byte), two for numbers, containers holding the index just past their end, strings an
// offset into the string buffer (a 32-bit length, then the bytes).
struct FastJsonTape {
  const uint64_t* words = nullptr;
  const uint8_t* strings = nullptr;

  char typeAt(uint32_t i) const { return static_cast<char>(words[i] >> 56); }
  // The index just past the value at index i.
  uint32_t after(uint32_t i) const {
    switch (typeAt(i)) {
      case '{':
      case '[':
        return static_cast<uint32_t>(words[i]);
      case 'l':
      case 'u':
      case 'd':
        return i + 2;
      default:
        return i + 1;
    }
  }
  // The string at index i (a value or an object's key).
  std::string_view stringAt(uint32_t i) const {
    const uint8_t* s = strings + (words[i] & 0x00FFFFFFFFFFFFFF);
    uint32_t length;
    std::memcpy(&length, s, sizeof length);
    return {reinterpret_cast<const char*>(s + sizeof length), length};
  }
  // The entries of a container opening at index i: its count, which stops at 0xFFFFFF.
  uint32_t countAt(uint32_t i) const { return static_cast<uint32_t>(words[i] >> 32) & 0xFFFFFF; }
};

// A value of a fast document; valid while the document lives.
class FastJsonView : public JsonReads<FastJsonView> {
 public:
  FastJsonView() = default;
  FastJsonView(const FastJsonTape* tape, uint32_t index) : tape_(tape), at_(index) {}

  explicit operator bool() const { return tape_ != nullptr; }
  bool isNull() const { return is('n'); }
  bool isBool() const { return is('t') || is('f'); }
  bool isString() const { return is('"'); }
  bool isNumber() const { return is('l') || is('u') || is('d'); }
  bool isObject() const { return is('{'); }
  bool isArray() const { return is('['); }

  std::optional<std::string_view> stringView() const {
    if (!isString()) return std::nullopt;
    return tape_->stringAt(at_);
  }
  std::optional<int64_t> int64() const {
    if (!is('l')) return std::nullopt;
    return next<int64_t>();
  }
  std::optional<uint64_t> uint64() const {
    if (!is('u')) return std::nullopt;
    return next<uint64_t>();
  }
  std::optional<double> real() const {
    if (!is('d')) return std::nullopt;
    return next<double>();
  }
  std::optional<bool> boolean() const {
    if (!isBool()) return std::nullopt;
    return is('t');
  }

  // The value under key. Keys are unique in a fast document (a repeated key sends the text to
  // the other parser), so the first match is the one.
  // Inlined where it is called: the key is then known and its comparison takes no call.
  [[gnu::always_inline]] FastJsonView field(std::string_view key) const {
    if (!isObject()) return {};
    const uint32_t end = tape_->after(at_) - 1;
    for (uint32_t k = at_ + 1; k < end; k = tape_->after(k + 1)) {
      // Lengths first; a known key's length then lets the compiler compare its bytes in place.
      const std::string_view candidate = tape_->stringAt(k);
      if (candidate.size() == key.size() && std::memcmp(candidate.data(), key.data(), key.size()) == 0)
        return {tape_, k + 1};
    }
    return {};
  }

  // An object's entries as (key, value), or a list's items, in order.
  template <bool kEntries>
  class Range {
   public:
    class iterator {
     public:
      iterator(const FastJsonTape* tape, uint32_t at) : tape_(tape), at_(at) {}
      auto operator*() const {
        if constexpr (kEntries) {
          return std::pair<std::string_view, FastJsonView>(tape_->stringAt(at_), FastJsonView(tape_, at_ + 1));
        } else {
          return FastJsonView(tape_, at_);
        }
      }
      iterator& operator++() {
        at_ = tape_->after(kEntries ? at_ + 1 : at_);  // an entry's value follows its key
        return *this;
      }
      bool operator!=(const iterator& other) const { return at_ != other.at_; }

     private:
      const FastJsonTape* tape_;
      uint32_t at_;
    };
    Range(const FastJsonTape* tape, uint32_t begin, uint32_t end) : tape_(tape), begin_(begin), end_(end) {}
    iterator begin() const { return {tape_, begin_}; }
    iterator end() const { return {tape_, end_}; }

   private:
    const FastJsonTape* tape_;
    uint32_t begin_, end_;
  };
  // An object's entries; none for anything else.
  Range<true> entries() const {
    return isObject() ? Range<true>(tape_, at_ + 1, tape_->after(at_) - 1) : Range<true>(nullptr, 0, 0);
  }
  // A list's items; none for anything else.
  Range<false> items() const {
    return isArray() ? Range<false>(tape_, at_ + 1, tape_->after(at_) - 1) : Range<false>(nullptr, 0, 0);
  }

  // The number of items of a list or entries of an object; 0 for anything else.
  size_t size() const {
    if (!isArray() && !isObject()) return 0;
    const uint32_t count = tape_->countAt(at_);
    if (count < kCountMask) return count;
    size_t n = 0;  // the tape's count stops there: count them
    if (isArray()) {
      for ([[maybe_unused]] FastJsonView v : items()) ++n;
    } else {
      for ([[maybe_unused]] const auto& e : entries()) ++n;
    }
    return n;
  }
  FastJsonView front() const {
    if (!isArray() || at_ + 1 == tape_->after(at_) - 1) return {};
    return {tape_, at_ + 1};
  }
  bool contains(std::string_view key) const { return static_cast<bool>(field(key)); }

  // Calls f with a Boost copy of the value (null when absent): for the rare readers kept on Boost
  // values (a group's channel tree, its brand, an emote pack).
  template <typename F>
  decltype(auto) withJson(F&& f) const {
    return f(toBoost());
  }
  // The value as a Boost value of its own, as parseJson would have read it.
  Json toBoost() const;

 private:
  static constexpr uint32_t kCountMask = 0xFFFFFF;

  bool is(char type) const { return tape_ && tape_->typeAt(at_) == type; }
  template <typename T>
  T next() const {
    T v;
    std::memcpy(&v, &tape_->words[at_ + 1], sizeof v);
    return v;
  }

  const FastJsonTape* tape_ = nullptr;
  uint32_t at_ = 0;
};

// A parsed sync body: a fast document, or the Boost document of a text the fast parser does not
// read exactly as parseJsonDocument does. Owns what its values point into; moved, never copied.
class FastJsonDocument {
 public:
  FastJsonDocument(FastJsonDocument&&) noexcept;
  FastJsonDocument& operator=(FastJsonDocument&&) = delete;
  ~FastJsonDocument();

  // Calls f with the root, as a FastJsonView or (the other parser's) JsonView.
  template <typename F>
  decltype(auto) visit(F&& f) const {
    if (fallback_) return f(JsonView(fallback_->root()));
    return f(root_);
  }
  // Whether the fast parser read the text (false: parseJsonDocument did).
  bool fast() const { return !fallback_; }

  class Parser;

 private:
  friend FastJsonDocument parseFastJsonDocument(std::string_view text);
  friend FastJsonDocument parseFastJsonBody(std::string body, const std::function<void(std::string_view)>& refused);
  FastJsonDocument(std::unique_ptr<Parser> parser, FastJsonView root);
  explicit FastJsonDocument(JsonDocument fallback);

  std::unique_ptr<Parser> parser_;
  FastJsonView root_;
  std::optional<JsonDocument> fallback_;
};

// Parses text into a fast document; throws FormatError exactly when parseJsonDocument does.
// The parser's buffers are kept for the next parse once the document is gone.
FastJsonDocument parseFastJsonDocument(std::string_view text);

// The same for a body read off the network, parsed where it lies: the parser's padding is written
// past its end, so there is no copy when the string has that much room (as one grown chunk by
// chunk has). refused, when given, sees a text the fast parser refuses (not JSON, not UTF-8, or
// what it does not hold: integers past 64 bits, lone surrogates, deep nesting) before
// parseJsonDocument does, and may throw instead.
FastJsonDocument parseFastJsonBody(std::string body, const std::function<void(std::string_view)>& refused = {});

}  // namespace tolvek
