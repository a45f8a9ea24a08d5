// Change propagation: ChangeNotifier, ValueNotifier<T> and Broadcast<T>, built on sigc++, and
// watch() for listeners that care about one value of a notifier.
// A listener holds a Subscription; when the Subscription is destroyed the listener is gone,
// so a disposed widget or controller is never called again.
#pragma once

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

namespace tolvek {

// Owns one connection and disconnects it when destroyed or reassigned.
class Subscription {
 public:
  Subscription() = default;
  Subscription(sigc::connection c) : c_(std::move(c)) {}  // NOLINT: implicit on purpose
  Subscription(Subscription&& o) noexcept : c_(std::exchange(o.c_, {})) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      c_.disconnect();
      c_ = std::exchange(o.c_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { c_.disconnect(); }
  void reset() { c_.disconnect(); }
  bool connected() const { return c_.connected(); }
  // Gives up ownership: the connection then lasts as long as its signal.
  sigc::connection release() { return std::exchange(c_, {}); }

 private:
  sigc::connection c_;
};

// A bag of subscriptions that all end together (a row rebound to a new item clears it first).
class Subscriptions {
 public:
  void add(Subscription s) { subs_.push_back(std::move(s)); }
  Subscriptions& operator+=(Subscription s) {
    add(std::move(s));
    return *this;
  }
  void clear() { subs_.clear(); }
  size_t size() const { return subs_.size(); }

 private:
  std::vector<Subscription> subs_;
};

class ChangeNotifier {
 public:
  virtual ~ChangeNotifier() = default;
  // Listening changes nothing of what is listened to, so a read-only view can be listened to.
  [[nodiscard]] Subscription listen(std::function<void()> fn) const {
    return Subscription(sigc::connection(signal_.connect(std::move(fn))));
  }
  void notifyListeners() { signal_.emit(); }
  size_t listenerCount() const { return signal_.size(); }

 private:
  mutable sigc::signal<void()> signal_;
};

// Holds a value and tells listeners when it changes; setting an equal value says nothing.
template <typename T>
class ValueNotifier {
 public:
  explicit ValueNotifier(T initial = T{}) : value_(std::move(initial)) {}
  const T& value() const { return value_; }
  const T& operator()() const { return value_; }
  // Returns true when the value changed (and listeners were told).
  bool set(T v) {
    if (v == value_) return false;
    value_ = std::move(v);
    signal_.emit();
    return true;
  }
  [[nodiscard]] Subscription listen(std::function<void()> fn) const {
    return Subscription(sigc::connection(signal_.connect(std::move(fn))));
  }
  size_t listenerCount() const { return signal_.size(); }

 private:
  T value_;
  mutable sigc::signal<void()> signal_;
};

// A stream of events that every current listener receives, in order, synchronously.
template <typename T>
class Broadcast {
 public:
  [[nodiscard]] Subscription listen(std::function<void(const T&)> fn) const {
    return Subscription(sigc::connection(signal_.connect(std::move(fn))));
  }
  void emit(const T& v) { signal_.emit(v); }
  size_t listenerCount() const { return signal_.size(); }

 private:
  mutable sigc::signal<void(const T&)> signal_;
};

// Listens to source (a ChangeNotifier, a ValueNotifier, anything whose listen() takes a
// function without arguments) and calls fn only when project() gives a value different from
// the one it gave before. The first value is taken now, so what the caller reads while setting
// up is the baseline:
//   sub_ = watch(client_, [&] { return client_.connection(); }, [this] { refresh(); });
// The value is kept before fn runs, so fn may end the subscription or cause another change.
template <typename Source, typename Project, typename Fn>
  requires requires(Source& s, std::function<void()> f) { s.listen(std::move(f)); } &&
           std::equality_comparable<std::remove_cvref_t<std::invoke_result_t<Project&>>>
[[nodiscard]] Subscription watch(Source& source, Project project, Fn fn) {
  using Value = std::remove_cvref_t<std::invoke_result_t<Project&>>;
  Value first = project();
  return source.listen([project = std::move(project), fn = std::move(fn), last = std::move(first)]() mutable {
    Value next = project();
    if (next == last) return;
    last = std::move(next);
    fn();
  });
}

}  // namespace tolvek
