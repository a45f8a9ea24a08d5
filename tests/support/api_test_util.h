// Shared fixture of the HTTP layer tests: a fake homeserver with a signed-in account and an Api
// on it, English texts, and helpers that run a task on the main loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/api/api.h"
#include "base/task.h"
#include "l10n/l10n_choice.h"
#include "fake_homeserver.h"

namespace tolvek {

using fake::FakeHomeserver;
using fake::Reply;

// Runs task to its end and gives the ApiException it failed with; fails the test otherwise.
template <typename T>
std::optional<ApiException> apiFailure(Task<T> task, int64_t realTimeoutMs = 20000) {
  try {
    runUntilComplete(std::move(task), realTimeoutMs);
  } catch (const ApiException& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "failed with another error: " << e.what();
    return std::nullopt;
  }
  ADD_FAILURE() << "succeeded where an ApiException was expected";
  return std::nullopt;
}

class ApiFixture : public ::testing::Test {
 protected:
  ApiFixture() {
    L10n::choice = AppLocale::en;
    alice = hs.addAccount("alice", "secret", std::string("Alice"));
    token = hs.tokenFor(alice);
    api = std::make_unique<Api>(hs.baseUrl(), token);
  }
  ~ApiFixture() override {
    Api::onTiming = nullptr;
    Api::onEmailUnverified = nullptr;
    L10n::choice = AppLocale::system;
  }
  template <typename T>
  T run(Task<T> task, int64_t realTimeoutMs = 20000) {
    return runUntilComplete(std::move(task), realTimeoutMs);
  }
  void run(Task<void> task, int64_t realTimeoutMs = 20000) { runUntilComplete(std::move(task), realTimeoutMs); }
  // Iterates the main loop until the server holds n requests open.
  void waitHeld(size_t n = 1) {
    runMainLoopUntil([&] { return hs.heldRequests() >= n; }, 10000);
  }

  FakeHomeserver hs;
  std::string alice;
  std::string token;
  std::unique_ptr<Api> api;
};

}  // namespace tolvek
