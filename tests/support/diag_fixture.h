// Shared set-up of the diagnostics tests: UTC, a fresh log, virtual time and a data folder.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/api/api_exception.h"
#include "base/app_log.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "support/temp_dir.h"

namespace tolvek {

class DiagFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    AppLog::instance().resetForTests();
  }
  void TearDown() override {
    drainMainContext();
    AppLog::instance().resetForTests();
  }
  std::filesystem::path logs() const { return dir.path() / "logs"; }
  std::string recentLog() const { return AppLog::instance().recent(); }
  bool logHas(const std::string& text) const { return recentLog().find(text) != std::string::npos; }
  static Json readJson(const std::filesystem::path& p) { return parseJson(readFileNow(p)); }
  static std::vector<std::string> names(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    return out;
  }

  // 2025-03-04T09:05:07.042 UTC; declared before everything that starts timers on it.
  ScopedVirtualClock vc{1741079107042};
  TempDir dir;
};

}  // namespace tolvek
