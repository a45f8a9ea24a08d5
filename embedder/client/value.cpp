/*
 * Builds and reads FlValue data through Value's counted reference. Reads check the kind first and
 * give an empty optional or a null value on a mismatch; set and append make no such check here.
 */
#include "tolvek_embedder/client/value.h"

namespace tolvek::embed {

Value Value::list(std::initializer_list<Value> items) {
  Value v(fl_value_new_list());
  for (const Value& item : items) fl_value_append(v.v_, item.v_);
  return v;
}

Value Value::map(std::initializer_list<std::pair<std::string_view, Value>> entries) {
  Value v(fl_value_new_map());
  for (const auto& [key, value] : entries) v.set(key, value);
  return v;
}

std::optional<bool> Value::asBool() const {
  if (type() != FL_VALUE_TYPE_BOOL) return std::nullopt;
  return fl_value_get_bool(v_) != FALSE;
}

std::optional<int64_t> Value::asInt() const {
  if (type() != FL_VALUE_TYPE_INT) return std::nullopt;
  return fl_value_get_int(v_);
}

// Integers are not converted: Value::integer(3).asDouble() is empty.
std::optional<double> Value::asDouble() const {
  if (type() != FL_VALUE_TYPE_FLOAT) return std::nullopt;
  return fl_value_get_float(v_);
}

std::optional<std::string> Value::asString() const {
  if (type() != FL_VALUE_TYPE_STRING) return std::nullopt;
  // The explicit length keeps any zero bytes inside the string.
  return std::string(fl_value_get_string(v_), fl_value_get_length(v_));
}

std::optional<std::vector<uint8_t>> Value::asBytes() const {
  if (type() != FL_VALUE_TYPE_UINT8_LIST) return std::nullopt;
  const uint8_t* data = fl_value_get_uint8_list(v_);
  return std::vector<uint8_t>(data, data + fl_value_get_length(v_));
}

Value Value::operator[](std::string_view key) const {
  if (type() != FL_VALUE_TYPE_MAP) return Value();
  // The key lives only for the lookup; borrow adds a reference to the entry found, or turns NULL
  // into a null value.
  g_autoptr(FlValue) k = fl_value_new_string_sized(key.data(), key.size());
  return borrow(fl_value_lookup(v_, k));
}

Value Value::at(size_t index) const {
  if (type() == FL_VALUE_TYPE_LIST && index < size()) return borrow(fl_value_get_list_value(v_, index));
  return Value();
}

void Value::set(std::string_view key, Value value) {
  // The take variant consumes both references, so value's is doubled first: its destructor still
  // drops one.
  fl_value_set_take(v_, fl_value_new_string_sized(key.data(), key.size()), fl_value_ref(value.v_));
}

void Value::append(Value value) { fl_value_append(v_, value.v_); }

}  // namespace tolvek::embed
