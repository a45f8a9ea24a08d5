// SharedFuture<T>: one result that any number of coroutines await. Copies share it; the first
// setValue or setError wins, and every waiter resumes in the order it began waiting.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolvek {

template <typename T>
class SharedFuture {
 public:
  SharedFuture() : s_(std::make_shared<State>()) {}

  static SharedFuture ofValue(T v) {
    SharedFuture f;
    f.setValue(std::move(v));
    return f;
  }
  static SharedFuture ofError(std::exception_ptr e) {
    SharedFuture f;
    f.setError(std::move(e));
    return f;
  }

  void setValue(T v) const {
    if (s_->ready) return;
    s_->value.emplace(std::move(v));
    finish();
  }
  void setError(std::exception_ptr e) const {
    if (s_->ready) return;
    s_->error = std::move(e);
    finish();
  }
  bool ready() const { return s_->ready; }
  bool failed() const { return s_->ready && s_->error != nullptr; }
  // The value once ready and successful (tests, synchronous callers).
  const std::optional<T>& peek() const { return s_->value; }
  bool sameAs(const SharedFuture& o) const { return s_ == o.s_; }

  bool await_ready() const noexcept { return s_->ready; }
  void await_suspend(std::coroutine_handle<> h) const { s_->waiters.push_back(h); }
  T await_resume() const {
    if (s_->error) std::rethrow_exception(s_->error);
    return *s_->value;
  }

 private:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    bool ready = false;
    std::vector<std::coroutine_handle<>> waiters;
  };
  void finish() const {
    s_->ready = true;
    // A resumed waiter may drop the last other copy; keep the state alive meanwhile.
    auto keep = s_;
    auto waiters = std::exchange(keep->waiters, {});
    for (auto h : waiters) h.resume();
  }
  std::shared_ptr<State> s_;
};

}  // namespace tolvek
