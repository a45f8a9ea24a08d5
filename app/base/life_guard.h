// LifeGuard: how work that waits learns that its owner is gone. The owner (a client, a store, a
// widget) holds one guard; a coroutine takes a watch before its first wait and checks it after
// each one. Watches end when the guard is destroyed, ended, or renewed (a renewed guard stands for
// a new lifetime of the same owner, such as the next signed-in session).
//
//   LifeGuard life_;                          // member of the owner
//   auto alive = life_.watch();               // before the first wait
//   co_await store.save(...);
//   if (!alive) co_return;                    // the owner went away meanwhile
#pragma once

#include <memory>

namespace tolvek {

class LifeGuard {
 public:
  class Watch {
   public:
    // A watch of nothing: never alive.
    Watch() = default;
    bool alive() const { return !token_.expired(); }
    explicit operator bool() const { return alive(); }

   private:
    friend class LifeGuard;
    explicit Watch(std::weak_ptr<const char> token) : token_(std::move(token)) {}
    std::weak_ptr<const char> token_;
  };

  LifeGuard() = default;
  LifeGuard(const LifeGuard&) = delete;
  LifeGuard& operator=(const LifeGuard&) = delete;

  Watch watch() const { return Watch(token_); }
  // Ends every watch taken so far; watches taken later see the new lifetime.
  void renew() { token_ = std::make_shared<const char>(0); }
  // Ends every watch, now and later: the owner is going away.
  void end() { token_.reset(); }

 private:
  std::shared_ptr<const char> token_ = std::make_shared<const char>(0);
};

}  // namespace tolvek
