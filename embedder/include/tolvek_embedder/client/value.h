// Value: the application side's handle on one codec value (a shared FlValue).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvek_embedder/fl_value.h"

namespace tolvek::embed {

class Value {
 public:
  Value() : v_(fl_value_new_null()) {}
  // Takes over one reference.
  static Value adopt(FlValue* v) { return Value(v); }
  // Adds a reference.
  static Value borrow(FlValue* v) { return Value(v ? fl_value_ref(v) : fl_value_new_null()); }

  static Value null() { return Value(); }
  static Value boolean(bool b) { return Value(fl_value_new_bool(b)); }
  static Value integer(int64_t i) { return Value(fl_value_new_int(i)); }
  static Value real(double d) { return Value(fl_value_new_float(d)); }
  static Value string(std::string_view s) {
    return Value(fl_value_new_string_sized(s.data(), s.size()));
  }
  static Value bytes(const std::vector<uint8_t>& b) {
    return Value(fl_value_new_uint8_list(b.data(), b.size()));
  }
  static Value list(std::initializer_list<Value> items = {});
  static Value map(std::initializer_list<std::pair<std::string_view, Value>> entries = {});

  Value(const Value& o) : v_(fl_value_ref(o.v_)) {}
  Value(Value&& o) noexcept : v_(std::exchange(o.v_, nullptr)) {}
  Value& operator=(Value o) noexcept {
    std::swap(v_, o.v_);
    return *this;
  }
  ~Value() {
    if (v_) fl_value_unref(v_);
  }

  FlValue* get() const { return v_; }
  FlValueType type() const { return fl_value_get_type(v_); }
  bool isNull() const { return type() == FL_VALUE_TYPE_NULL; }

  // Typed reads that answer nothing when the kind differs.
  std::optional<bool> asBool() const;
  std::optional<int64_t> asInt() const;
  std::optional<double> asDouble() const;
  std::optional<std::string> asString() const;
  std::optional<std::vector<uint8_t>> asBytes() const;
  // A map's entry under a string key (a null value when absent or not a map).
  Value operator[](std::string_view key) const;
  size_t size() const { return fl_value_get_length(v_); }
  Value at(size_t index) const;

  void set(std::string_view key, Value value);
  void append(Value value);

  bool operator==(const Value& o) const { return fl_value_equal(v_, o.v_); }

 private:
  explicit Value(FlValue* v) : v_(v) {}
  FlValue* v_;
};

}  // namespace tolvek::embed
