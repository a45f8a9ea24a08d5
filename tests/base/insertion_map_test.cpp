#include "base/insertion_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tolvek {
namespace {

// The map's promise stated plainly: entries in insertion order, a key's entry found wherever it is.
using Reference = std::vector<std::pair<std::string, int>>;

void expectSame(const InsertionMap<int>& map, const Reference& reference, const std::vector<std::string>& keys,
                const std::string& step) {
  ASSERT_EQ(map.entries(), reference) << step;
  for (const auto& key : keys) {
    auto it = std::find_if(reference.begin(), reference.end(), [&](const auto& e) { return e.first == key; });
    const int* found = map.find(key);
    if (it == reference.end()) {
      EXPECT_EQ(found, nullptr) << step << ": " << key << " is gone";
    } else {
      ASSERT_NE(found, nullptr) << step << ": " << key << " is there";
      EXPECT_EQ(*found, it->second) << step << ": " << key;
    }
    EXPECT_EQ(map.contains(key), it != reference.end()) << step << ": " << key;
  }
}

// Random puts, appends, erases and bulk erases on maps small and large (the index comes and goes as the
// map crosses its size limit), with keys that share long prefixes and differ at the end, an
// empty key among them; copies are checked as they are made.
TEST(InsertionMap, KeepsOrderAndFindsEveryKeyThroughPutsErasesAndCopies) {
  std::vector<std::string> keys{""};
  for (int i = 0; i < 150; ++i) keys.push_back("@user" + std::to_string(i) + ":bench.example");
  for (int i = 0; i < 30; ++i) keys.push_back("$event12_" + std::to_string(i));

  std::mt19937 random(31);
  for (size_t pool : {size_t{6}, size_t{12}, size_t{40}, keys.size()}) {
    InsertionMap<int> map;
    Reference reference;
    for (int step = 0; step < 1500; ++step) {
      const std::string& key = keys[random() % pool];
      const int op = static_cast<int>(random() % 10);
      const std::string at = "pool " + std::to_string(pool) + ", step " + std::to_string(step);
      if (op < 6) {
        if (step % 2 == 1 && !map.contains(key)) map.append(key, step);  // what a caller that just looked does
        else map.put(key, step);
        auto it = std::find_if(reference.begin(), reference.end(), [&](const auto& e) { return e.first == key; });
        if (it != reference.end()) it->second = step;
        else reference.emplace_back(key, step);
      } else if (op < 8) {
        auto it = std::find_if(reference.begin(), reference.end(), [&](const auto& e) { return e.first == key; });
        EXPECT_EQ(map.erase(key), it != reference.end()) << at;
        if (it != reference.end()) reference.erase(it);
      } else if (op == 8) {
        const size_t modulus = 2 + random() % 5;
        auto odd = [&](const std::string& k) { return k.size() % modulus == 0; };
        const size_t before = reference.size();
        std::erase_if(reference, [&](const auto& e) { return odd(e.first); });
        EXPECT_EQ(map.eraseIf(odd), before - reference.size()) << at;
      } else {
        map[key] += 1;
        auto it = std::find_if(reference.begin(), reference.end(), [&](const auto& e) { return e.first == key; });
        if (it != reference.end()) it->second += 1;
        else reference.emplace_back(key, 1);
      }
      expectSame(map, reference, keys, at);
      if (step % 250 == 0) {
        InsertionMap<int> copy = map;
        expectSame(copy, reference, keys, at + " (copy)");
        copy.put("@late:bench.example", -1);
        EXPECT_FALSE(map.contains("@late:bench.example")) << at;
      }
    }
    map.clear();
    expectSame(map, {}, keys, "cleared");
  }
}

}  // namespace
}  // namespace tolvek
