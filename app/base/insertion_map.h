// A map from text keys that keeps insertion order, as the chat models need for members,
// reaction senders and power levels. Small maps are searched linearly; an index is built once
// a map grows past a handful of entries. The index holds entry positions, not keys: adding an
// entry copies no key and allocates nothing but, now and then, a larger index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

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
    const size_t hash = slots_.empty() ? 0 : hashOf(key);  // a small map is searched without it
    size_t i = indexOf(key, hash);
    if (i != npos) {
      entries_[i].second = std::move(value);
      return entries_[i].second;
    }
    return appendHashed(std::move(key), std::move(value), hash);
  }
  // Appends an entry for a key that a lookup has just found absent: put without searching again.
  V& append(std::string key, V value) {
    const size_t hash = slots_.empty() ? 0 : hashOf(key);
    return appendHashed(std::move(key), std::move(value), hash);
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
    reindex();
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
    reindex();
    return erased;
  }
  void clear() {
    entries_.clear();
    slots_.clear();
  }
  void reserve(size_t n) { entries_.reserve(n); }

  bool operator==(const InsertionMap& o) const { return entries_ == o.entries_; }

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);
  static constexpr size_t kLinearLimit = 8;
  // An open-addressed slot: the entry's position plus one (0 while free) and the top half of its
  // key's hash, which rules out most other keys without comparing them.
  struct Slot {
    uint32_t entry = 0;
    uint32_t tag = 0;
  };

  static size_t hashOf(std::string_view key) { return textHash(key); }
  static uint32_t tagOf(size_t hash) { return static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32); }

  void place(size_t hash, size_t i) {
    const size_t mask = slots_.size() - 1;
    size_t s = hash & mask;
    while (slots_[s].entry != 0) s = (s + 1) & mask;
    slots_[s] = Slot{static_cast<uint32_t>(i + 1), tagOf(hash)};
  }
  // Rebuilds the index for the entries as they are now (none while the map is small), at most
  // half full.
  void reindex() {
    slots_.clear();
    if (entries_.size() <= kLinearLimit) return;
    size_t capacity = 32;
    while (capacity < entries_.size() * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    for (size_t i = 0; i < entries_.size(); ++i) place(hashOf(entries_[i].first), i);
  }
  // hash: the key's, when the map has an index.
  V& appendHashed(std::string key, V value, size_t hash) {
    entries_.emplace_back(std::move(key), std::move(value));
    indexAdded(hash);
    return entries_.back().second;
  }
  // Indexes the entry just appended, whose key hashes to hash.
  void indexAdded(size_t hash) {
    if (slots_.empty() ? entries_.size() > kLinearLimit : entries_.size() * 2 > slots_.size()) reindex();
    else if (!slots_.empty()) place(hash, entries_.size() - 1);
  }
  size_t indexOf(std::string_view key) const { return indexOf(key, slots_.empty() ? 0 : hashOf(key)); }
  size_t indexOf(std::string_view key, size_t hash) const {
    if (slots_.empty()) {
      for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key) return i;
      return npos;
    }
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = tagOf(hash);
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      const Slot slot = slots_[s];
      if (slot.entry == 0) return npos;
      if (slot.tag == tag && entries_[slot.entry - 1].first == key) return slot.entry - 1;
    }
  }

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // empty while the map is small
};

}  // namespace tolvek
