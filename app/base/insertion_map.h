// A map from text keys that keeps insertion order, as the chat models need for members,
// reaction senders and power levels. Small maps are searched linearly; an index is built once
// a map grows past a handful of entries.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvek {

template <typename V>
class InsertionMap {
 public:
  using Entry = std::pair<std::string, V>;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  InsertionMap() = default;
  InsertionMap(std::initializer_list<Entry> init) {
    for (const auto& e : init) put(e.first, e.second);
  }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  const std::vector<Entry>& entries() const { return entries_; }

  V* find(std::string_view key) {
    size_t i = indexOf(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  const V* find(std::string_view key) const {
    size_t i = indexOf(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  bool contains(std::string_view key) const { return indexOf(key) != npos; }

  // Sets key to value: an existing entry keeps its place, a new one goes to the end.
  V& put(std::string key, V value) {
    size_t i = indexOf(key);
    if (i != npos) {
      entries_[i].second = std::move(value);
      return entries_[i].second;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (!index_.empty() || entries_.size() > kLinearLimit) indexEntry(entries_.size() - 1);
    return entries_.back().second;
  }
  // The entry of key, appended default-constructed when absent.
  V& operator[](std::string_view key) {
    if (V* v = find(key)) return *v;
    return put(std::string(key), V{});
  }
  bool erase(std::string_view key) {
    size_t i = indexOf(key);
    if (i == npos) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    index_.clear();
    if (entries_.size() > kLinearLimit)
      for (size_t j = 0; j < entries_.size(); ++j) indexEntry(j);
    return true;
  }
  // Erases every entry whose key pred accepts, in one pass (erasing one key at a time moves
  // the tail and rebuilds the index each time); returns how many went.
  template <typename Pred>
  size_t eraseIf(Pred pred) {
    const size_t before = entries_.size();
    std::erase_if(entries_, [&](const Entry& e) { return pred(std::as_const(e.first)); });
    const size_t erased = before - entries_.size();
    if (erased == 0) return 0;
    index_.clear();
    if (entries_.size() > kLinearLimit)
      for (size_t j = 0; j < entries_.size(); ++j) indexEntry(j);
    return erased;
  }
  void clear() {
    entries_.clear();
    index_.clear();
  }
  void reserve(size_t n) { entries_.reserve(n); }

  bool operator==(const InsertionMap& o) const { return entries_ == o.entries_; }

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);
  static constexpr size_t kLinearLimit = 8;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  void indexEntry(size_t i) {
    if (index_.empty()) {
      for (size_t j = 0; j < entries_.size(); ++j) index_.emplace(entries_[j].first, j);
    } else {
      index_.emplace(entries_[i].first, i);
    }
  }
  size_t indexOf(std::string_view key) const {
    if (!index_.empty()) {
      auto it = index_.find(key);
      return it == index_.end() ? npos : it->second;
    }
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == key) return i;
    return npos;
  }

  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
};

}  // namespace tolvek
