/*
 * Implements a reference-counted value that can be null, a boolean, a number, a string, a typed
 * number array, a list or a map. The type is set on creation and decides which field holds the
 * data. Lists and maps own a reference to each child, so releasing the last reference to a
 * container releases its children too. Functions ending in "take" use up the caller's references,
 * while the other adding functions leave them alone. Only the count is atomic, so changing a
 * value's contents while other threads use it needs outside locking.
 */
#include "tolvek_embedder/fl_value.h"

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct _FlValue {
  std::atomic<int> refs{1};
  FlValueType type = FL_VALUE_TYPE_NULL;
  bool b = false;
  int64_t i = 0;
  double d = 0.0;
  std::string s;
  std::vector<uint8_t> u8;
  std::vector<int32_t> i32;
  std::vector<int64_t> i64;
  std::vector<double> f64;
  // In a map, items[k] belongs to values[k], so both vectors must grow together. In a list, values
  // stays empty.
  std::vector<FlValue*> items;   // list elements, or map keys
  std::vector<FlValue*> values;  // map values
};

namespace {

// The new value starts with one reference, which belongs to the caller.
FlValue* newValue(FlValueType type) {
  auto* v = new FlValue();
  v->type = type;
  return v;
}

}  // namespace

FlValue* fl_value_new_null(void) { return newValue(FL_VALUE_TYPE_NULL); }

FlValue* fl_value_new_bool(gboolean value) {
  FlValue* v = newValue(FL_VALUE_TYPE_BOOL);
  // A gboolean is an int, so any non-zero number, such as 2, is stored as true.
  v->b = value != FALSE;
  return v;
}

FlValue* fl_value_new_int(int64_t value) {
  FlValue* v = newValue(FL_VALUE_TYPE_INT);
  v->i = value;
  return v;
}

FlValue* fl_value_new_float(double value) {
  FlValue* v = newValue(FL_VALUE_TYPE_FLOAT);
  v->d = value;
  return v;
}

// A null pointer gives an empty string, not a null value.
FlValue* fl_value_new_string(const gchar* value) {
  return fl_value_new_string_sized(value, value ? strlen(value) : 0);
}

// The length is in bytes and may cover embedded zero bytes, which are kept.
FlValue* fl_value_new_string_sized(const gchar* value, size_t length) {
  FlValue* v = newValue(FL_VALUE_TYPE_STRING);
  if (value) v->s.assign(value, length);
  return v;
}

FlValue* fl_value_new_uint8_list(const uint8_t* data, size_t length) {
  FlValue* v = newValue(FL_VALUE_TYPE_UINT8_LIST);
  // With length 0 the pointer is not read and may be null; the other array constructors do the
  // same.
  if (length) v->u8.assign(data, data + length);
  return v;
}

FlValue* fl_value_new_int32_list(const int32_t* data, size_t length) {
  FlValue* v = newValue(FL_VALUE_TYPE_INT32_LIST);
  if (length) v->i32.assign(data, data + length);
  return v;
}

FlValue* fl_value_new_int64_list(const int64_t* data, size_t length) {
  FlValue* v = newValue(FL_VALUE_TYPE_INT64_LIST);
  if (length) v->i64.assign(data, data + length);
  return v;
}

FlValue* fl_value_new_float_list(const double* data, size_t length) {
  FlValue* v = newValue(FL_VALUE_TYPE_FLOAT_LIST);
  if (length) v->f64.assign(data, data + length);
  return v;
}

FlValue* fl_value_new_list(void) { return newValue(FL_VALUE_TYPE_LIST); }
FlValue* fl_value_new_map(void) { return newValue(FL_VALUE_TYPE_MAP); }

FlValue* fl_value_ref(FlValue* value) {
  g_return_val_if_fail(value != nullptr, nullptr);
  // Relaxed order is enough because the caller already holds a reference, so the value cannot
  // vanish meanwhile.
  value->refs.fetch_add(1, std::memory_order_relaxed);
  return value;
}

void fl_value_unref(FlValue* value) {
  if (!value) return;
  // fetch_sub returns the count from before: 2 means someone still holds the value, 1 means this
  // was the last reference. The ordering makes other threads' earlier writes visible before the
  // deletion.
  if (value->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Recurses into nested containers. A container that contains itself would never reach a count of
  // 0.
  for (FlValue* c : value->items) fl_value_unref(c);
  for (FlValue* c : value->values) fl_value_unref(c);
  delete value;
}

FlValueType fl_value_get_type(FlValue* value) {
  g_return_val_if_fail(value != nullptr, FL_VALUE_TYPE_NULL);
  return value->type;
}

gboolean fl_value_equal(FlValue* a, FlValue* b) {
  // The same object equals itself even if it holds a NaN, while two separate NaN values differ.
  if (a == b) return TRUE;
  // Numbers are not converted: the integer 1 and the float 1.0 are unequal.
  if (!a || !b || a->type != b->type) return FALSE;
  switch (a->type) {
    case FL_VALUE_TYPE_NULL: return TRUE;
    case FL_VALUE_TYPE_BOOL: return a->b == b->b;
    case FL_VALUE_TYPE_INT: return a->i == b->i;
    case FL_VALUE_TYPE_FLOAT: return a->d == b->d;
    case FL_VALUE_TYPE_STRING: return a->s == b->s;
    case FL_VALUE_TYPE_UINT8_LIST: return a->u8 == b->u8;
    case FL_VALUE_TYPE_INT32_LIST: return a->i32 == b->i32;
    case FL_VALUE_TYPE_INT64_LIST: return a->i64 == b->i64;
    case FL_VALUE_TYPE_FLOAT_LIST: return a->f64 == b->f64;
    case FL_VALUE_TYPE_LIST:
    case FL_VALUE_TYPE_MAP:
      // Position counts for maps as well as lists: {a: 1, b: 2} and {b: 2, a: 1} are unequal.
      if (a->items.size() != b->items.size()) return FALSE;
      for (size_t k = 0; k < a->items.size(); ++k) {
        if (!fl_value_equal(a->items[k], b->items[k])) return FALSE;
        if (a->type == FL_VALUE_TYPE_MAP && !fl_value_equal(a->values[k], b->values[k]))
          return FALSE;
      }
      return TRUE;
  }
  return FALSE;
}

void fl_value_append(FlValue* list, FlValue* child) {
  g_return_if_fail(list && list->type == FL_VALUE_TYPE_LIST && child);
  list->items.push_back(fl_value_ref(child));
}

// The append adds the list's own reference, so the child survives the unref. If the append is
// refused, the caller's reference is used up all the same.
void fl_value_append_take(FlValue* list, FlValue* child) {
  fl_value_append(list, child);
  fl_value_unref(child);
}

// Searches the entries in turn, so the cost grows with the map's size. An equal key keeps its
// place and its key object, and only the value changes; a new key goes to the end.
void fl_value_set(FlValue* map, FlValue* key, FlValue* value) {
  g_return_if_fail(map && map->type == FL_VALUE_TYPE_MAP && key && value);
  for (size_t k = 0; k < map->items.size(); ++k) {
    if (fl_value_equal(map->items[k], key)) {
      // The new reference is taken before the old one is dropped. Setting the very same value
      // again thus goes from 1 to 2 and back to 1, and never through 0.
      FlValue* old = std::exchange(map->values[k], fl_value_ref(value));
      fl_value_unref(old);
      return;
    }
  }
  map->items.push_back(fl_value_ref(key));
  map->values.push_back(fl_value_ref(value));
}

// Both references are used up even if the map refuses the entry.
void fl_value_set_take(FlValue* map, FlValue* key, FlValue* value) {
  fl_value_set(map, key, value);
  fl_value_unref(key);
  fl_value_unref(value);
}

void fl_value_set_string(FlValue* map, const gchar* key, FlValue* value) {
  // The extra reference is the one the take function uses up, so the caller keeps its own.
  fl_value_set_take(map, fl_value_new_string(key), fl_value_ref(value));
}

void fl_value_set_string_take(FlValue* map, const gchar* key, FlValue* value) {
  fl_value_set_take(map, fl_value_new_string(key), value);
}

gboolean fl_value_get_bool(FlValue* value) {
  // As in the getters below, a wrong type logs a critical message and returns a fallback that can
  // look like real data, so check the type first.
  g_return_val_if_fail(value && value->type == FL_VALUE_TYPE_BOOL, FALSE);
  return value->b;
}

int64_t fl_value_get_int(FlValue* value) {
  g_return_val_if_fail(value && value->type == FL_VALUE_TYPE_INT, 0);
  return value->i;
}

double fl_value_get_float(FlValue* value) {
  g_return_val_if_fail(value && value->type == FL_VALUE_TYPE_FLOAT, 0.0);
  return value->d;
}

// The text is lent and lasts as long as the value. It may hold zero bytes, so use
// fl_value_get_length for the full size.
const gchar* fl_value_get_string(FlValue* value) {
  g_return_val_if_fail(value && value->type == FL_VALUE_TYPE_STRING, nullptr);
  return value->s.c_str();
}

const uint8_t* fl_value_get_uint8_list(FlValue* value) {
  g_return_val_if_fail(value && value->type == FL_VALUE_TYPE_UINT8_LIST, nullptr);
  // May be null for an empty list, so go by the length and not the pointer.
  return value->u8.data();
}

const int32_t* fl_value_get_int32_list(FlValue* value) {
  g_return_val_if_fail(value && value->type == FL_VALUE_TYPE_INT32_LIST, nullptr);
  return value->i32.data();
}

const int64_t* fl_value_get_int64_list(FlValue* value) {
  g_return_val_if_fail(value && value->type == FL_VALUE_TYPE_INT64_LIST, nullptr);
  return value->i64.data();
}

const double* fl_value_get_float_list(FlValue* value) {
  g_return_val_if_fail(value && value->type == FL_VALUE_TYPE_FLOAT_LIST, nullptr);
  return value->f64.data();
}

// Counts bytes for a string, elements for a list or array and pairs for a map; the remaining types
// give 0.
size_t fl_value_get_length(FlValue* value) {
  g_return_val_if_fail(value != nullptr, 0);
  switch (value->type) {
    case FL_VALUE_TYPE_STRING: return value->s.size();
    case FL_VALUE_TYPE_UINT8_LIST: return value->u8.size();
    case FL_VALUE_TYPE_INT32_LIST: return value->i32.size();
    case FL_VALUE_TYPE_INT64_LIST: return value->i64.size();
    case FL_VALUE_TYPE_FLOAT_LIST: return value->f64.size();
    case FL_VALUE_TYPE_LIST:
    case FL_VALUE_TYPE_MAP: return value->items.size();
    default: return 0;
  }
}

// The child is lent: take a reference if it must outlive the list.
FlValue* fl_value_get_list_value(FlValue* list, size_t index) {
  g_return_val_if_fail(list && list->type == FL_VALUE_TYPE_LIST && index < list->items.size(),
                       nullptr);
  return list->items[index];
}

// Indexes follow insertion order, and the same index gives the matching value in
// fl_value_get_map_value.
FlValue* fl_value_get_map_key(FlValue* map, size_t index) {
  g_return_val_if_fail(map && map->type == FL_VALUE_TYPE_MAP && index < map->items.size(),
                       nullptr);
  return map->items[index];
}

FlValue* fl_value_get_map_value(FlValue* map, size_t index) {
  g_return_val_if_fail(map && map->type == FL_VALUE_TYPE_MAP && index < map->values.size(),
                       nullptr);
  return map->values[index];
}

// A missing key or a value that is not a map quietly gives a null pointer. A key stored with a
// null value gives a real FlValue, so the two cases can be told apart. The result is lent.
FlValue* fl_value_lookup(FlValue* map, FlValue* key) {
  if (!map || map->type != FL_VALUE_TYPE_MAP || !key) return nullptr;
  for (size_t k = 0; k < map->items.size(); ++k)
    if (fl_value_equal(map->items[k], key)) return map->values[k];
  return nullptr;
}

FlValue* fl_value_lookup_string(FlValue* map, const gchar* key) {
  if (!map || map->type != FL_VALUE_TYPE_MAP || !key) return nullptr;
  for (size_t k = 0; k < map->items.size(); ++k) {
    FlValue* kv = map->items[k];
    // Compares the text in place, which saves building a temporary FlValue. Keys of other types
    // are passed over.
    if (kv->type == FL_VALUE_TYPE_STRING && kv->s == key) return map->values[k];
  }
  return nullptr;
}
