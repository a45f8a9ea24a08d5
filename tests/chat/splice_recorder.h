// Listens to a timeline's splices and changes the way a lazy list would: keeps its own key list,
// applies every splice to it, and checks at each step that the rows say the same.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/notifier.h"
#include "chat/timeline_rows.h"

namespace tolvek::testing {

template <typename Rows>
struct SpliceRecorder {
  Rows& rows;
  std::vector<std::string> mirror;  // the keys as the list holds them
  std::vector<TimelineSplice> splices;
  std::vector<std::string> changed;
  std::vector<std::string> removedKeys;  // every key a splice took out, in order
  Subscriptions subs;

  explicit SpliceRecorder(Rows& r) : rows(r), mirror(r.keys()) {
    subs += rows.spliced.listen([this](const TimelineSplice& s) { apply(s); });
    subs += rows.changed.listen([this](const std::string& key) {
      changed.push_back(key);
      EXPECT_NE(std::find(mirror.begin(), mirror.end(), key), mirror.end()) << "changed key not shown: " << key;
    });
  }

  void apply(const TimelineSplice& s) {
    splices.push_back(s);
    EXPECT_TRUE(s.removed > 0 || !s.added.empty()) << "empty splice at " << s.position;
    ASSERT_LE(s.position + s.removed, mirror.size()) << "splice past the end";
    auto first = mirror.begin() + static_cast<std::ptrdiff_t>(s.position);
    auto last = first + static_cast<std::ptrdiff_t>(s.removed);
    removedKeys.insert(removedKeys.end(), first, last);
    first = mirror.erase(first, last);
    mirror.insert(first, s.added.begin(), s.added.end());
    // A listener may read the rows while it is told of a splice: they are spliced already.
    EXPECT_EQ(rows.keys(), mirror) << "rows and splices disagree";
    EXPECT_EQ(std::set<std::string>(mirror.begin(), mirror.end()).size(), mirror.size()) << "a key shown twice";
  }

  void clear() {
    splices.clear();
    changed.clear();
    removedKeys.clear();
  }
};

}  // namespace tolvek::testing
