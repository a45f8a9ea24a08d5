// Read-only views of JSON values that share the reading rules of base/json.h, so that one reader
// serves every tree a value may live in: JsonView over a Boost value (history pages, fetched
// events, room files), FastJsonView (base/fast_json.h) over a sync body's fast document.
// A view is two words, passed by value; an absent view (a missing field, or a field asked of
// something that is not an object) reads as nothing everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.h"

namespace tolvek {

// Whether a key (or any text read from a document) is this literal: compared in place, without the
// library call a comparison of two views of unknown length makes. For the readers that walk an
// object's entries once and switch on each key.
template <size_t N>
[[gnu::always_inline]] inline bool jsonKeyIs(std::string_view key, const char (&literal)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), literal, N - 1) == 0;
}

// The reading rules over a view's few primitives (JsonView below shows which). View derives from
// JsonReads<View>.
template <typename View>
class JsonReads {
 public:
  // The string form of a value when it is a string.
  std::optional<std::string> asString() const {
    auto s = self().stringView();
    return s ? std::optional<std::string>(std::string(*s)) : std::nullopt;
  }
  // An integer (signed, or unsigned within int64 range); a real is not an int.
  std::optional<int64_t> asInt() const {
    if (auto i = self().int64()) return i;
    if (auto u = self().uint64(); u && *u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(*u);
    return std::nullopt;
  }
  // An integer, or a real that holds a whole value.
  std::optional<int64_t> asWholeNumber() const {
    if (auto i = asInt()) return i;
    if (auto d = self().real()) return tolvek::asWholeNumber(Json(*d));
    return std::nullopt;
  }
  // An integer, or a real cut towards zero; none beyond what an int64 holds (see asTruncatedInt).
  std::optional<int64_t> asTruncatedInt() const {
    if (auto i = asInt()) return i;
    if (auto d = self().real()) return tolvek::asTruncatedInt(Json(*d));
    return std::nullopt;
  }
  std::optional<double> asNumber() const {
    if (auto d = self().real()) return d;
    if (auto i = self().int64()) return static_cast<double>(*i);
    if (auto u = self().uint64()) return static_cast<double>(*u);
    return std::nullopt;
  }

  std::optional<std::string> optString(std::string_view key) const { return self().field(key).asString(); }
  // Points into the document the view reads.
  std::optional<std::string_view> optStringView(std::string_view key) const { return self().field(key).stringView(); }
  std::optional<int64_t> optInt(std::string_view key) const { return self().field(key).asInt(); }
  std::optional<int64_t> optWholeNumber(std::string_view key) const { return self().field(key).asWholeNumber(); }
  std::optional<int64_t> optTruncatedInt(std::string_view key) const { return self().field(key).asTruncatedInt(); }
  std::optional<double> optNumber(std::string_view key) const { return self().field(key).asNumber(); }
  std::optional<bool> optBool(std::string_view key) const { return self().field(key).boolean(); }
  // The field when it is an object (or a list), else an absent view.
  View optObject(std::string_view key) const {
    View f = self().field(key);
    return f.isObject() ? f : View();
  }
  View optArray(std::string_view key) const {
    View f = self().field(key);
    return f.isArray() ? f : View();
  }
  // The strings of a list, skipping entries that are not strings.
  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    for (View e : self().items())
      if (auto s = e.stringView()) out.emplace_back(*s);
    return out;
  }
  std::vector<std::string> stringList(std::string_view key) const { return self().field(key).strings(); }
  // Whether an event has exactly this type.
  bool typeIs(std::string_view type) const { return optStringView("type") == type; }

 private:
  const View& self() const { return static_cast<const View&>(*this); }
};

// A Boost value's view.
class JsonView : public JsonReads<JsonView> {
 public:
  JsonView() = default;
  explicit JsonView(const Json& v) : v_(&v) {}
  explicit JsonView(const Json* v) : v_(v) {}

  explicit operator bool() const { return v_ != nullptr; }
  bool isNull() const { return v_ && v_->is_null(); }
  bool isBool() const { return v_ && v_->is_bool(); }
  bool isString() const { return v_ && v_->is_string(); }
  bool isNumber() const { return v_ && v_->is_number(); }
  bool isObject() const { return v_ && v_->is_object(); }
  bool isArray() const { return v_ && v_->is_array(); }

  std::optional<std::string_view> stringView() const {
    const auto* s = v_ ? v_->if_string() : nullptr;
    return s ? std::optional<std::string_view>(sv(*s)) : std::nullopt;
  }
  std::optional<int64_t> int64() const { return copyOf(v_ ? v_->if_int64() : nullptr); }
  std::optional<uint64_t> uint64() const { return copyOf(v_ ? v_->if_uint64() : nullptr); }
  std::optional<double> real() const { return copyOf(v_ ? v_->if_double() : nullptr); }
  std::optional<bool> boolean() const { return copyOf(v_ ? v_->if_bool() : nullptr); }

  // The value under key (the field rules of base/json.h).
  JsonView field(std::string_view key) const { return JsonView(v_ ? tolvek::field(*v_, key) : nullptr); }

  // An object's entries as (key, value), or a list's items, in order: Element is the Boost
  // entry or value the range walks.
  template <typename Element>
  class Range {
   public:
    class iterator {
     public:
      explicit iterator(const Element* p) : p_(p) {}
      auto operator*() const {
        if constexpr (std::is_same_v<Element, Json>) {
          return JsonView(p_);
        } else {
          return std::pair<std::string_view, JsonView>(sv(p_->key()), JsonView(p_->value()));
        }
      }
      iterator& operator++() {
        ++p_;
        return *this;
      }
      bool operator!=(const iterator& other) const { return p_ != other.p_; }

     private:
      const Element* p_;
    };
    Range(const Element* begin, const Element* end) : begin_(begin), end_(end) {}
    iterator begin() const { return iterator(begin_); }
    iterator end() const { return iterator(end_); }

   private:
    const Element *begin_, *end_;
  };
  // An object's entries; none for anything else.
  Range<boost::json::key_value_pair> entries() const {
    using Entries = Range<boost::json::key_value_pair>;
    const auto* o = v_ ? v_->if_object() : nullptr;
    return o ? Entries(o->begin(), o->end()) : Entries(nullptr, nullptr);
  }
  // A list's items; none for anything else.
  Range<Json> items() const {
    const auto* a = v_ ? v_->if_array() : nullptr;
    return a ? Range<Json>(a->data(), a->data() + a->size()) : Range<Json>(nullptr, nullptr);
  }
  // The number of items of a list or entries of an object; 0 for anything else.
  size_t size() const {
    if (const auto* a = v_ ? v_->if_array() : nullptr) return a->size();
    if (const auto* o = v_ ? v_->if_object() : nullptr) return o->size();
    return 0;
  }
  // A list's first item; absent when there is none.
  JsonView front() const {
    const auto* a = v_ ? v_->if_array() : nullptr;
    return JsonView(a && !a->empty() ? &a->front() : nullptr);
  }
  // Whether an object has this key.
  bool contains(std::string_view key) const { return static_cast<bool>(field(key)); }

  // Calls f with the value as a Boost value (null when absent): for readers kept on Boost values.
  template <typename F>
  decltype(auto) withJson(F&& f) const {
    static const Json null;
    return f(v_ ? *v_ : null);
  }
  // A copy of the value with a storage of its own (null when absent).
  Json toBoost() const { return v_ ? Json(*v_, {}) : Json(); }

 private:
  // The value a Boost accessor found, copied out; none when it found nothing.
  template <typename T>
  static std::optional<T> copyOf(const T* found) {
    return found ? std::optional<T>(*found) : std::nullopt;
  }

  const Json* v_ = nullptr;
};

}  // namespace tolvek
