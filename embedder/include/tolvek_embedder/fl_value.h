// FlValue: one value of the standard codec, reference counted.
#pragma once

#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

typedef enum {
  FL_VALUE_TYPE_NULL,
  FL_VALUE_TYPE_BOOL,
  FL_VALUE_TYPE_INT,
  FL_VALUE_TYPE_FLOAT,
  FL_VALUE_TYPE_STRING,
  FL_VALUE_TYPE_UINT8_LIST,
  FL_VALUE_TYPE_INT32_LIST,
  FL_VALUE_TYPE_INT64_LIST,
  FL_VALUE_TYPE_FLOAT_LIST,
  FL_VALUE_TYPE_LIST,
  FL_VALUE_TYPE_MAP,
} FlValueType;

typedef struct _FlValue FlValue;

FlValue* fl_value_new_null(void);
FlValue* fl_value_new_bool(gboolean value);
FlValue* fl_value_new_int(int64_t value);
FlValue* fl_value_new_float(double value);
FlValue* fl_value_new_string(const gchar* value);
FlValue* fl_value_new_string_sized(const gchar* value, size_t length);
FlValue* fl_value_new_uint8_list(const uint8_t* data, size_t length);
FlValue* fl_value_new_int32_list(const int32_t* data, size_t length);
FlValue* fl_value_new_int64_list(const int64_t* data, size_t length);
FlValue* fl_value_new_float_list(const double* data, size_t length);
FlValue* fl_value_new_list(void);
FlValue* fl_value_new_map(void);

FlValue* fl_value_ref(FlValue* value);
void fl_value_unref(FlValue* value);

FlValueType fl_value_get_type(FlValue* value);
// Deep equality; an integer never equals a float.
gboolean fl_value_equal(FlValue* a, FlValue* b);

// Lists and maps: the _take forms take over the caller's reference.
void fl_value_append(FlValue* list, FlValue* child);
void fl_value_append_take(FlValue* list, FlValue* child);
// Replaces the value of an equal key, else adds the pair at the end (maps keep insertion order).
void fl_value_set(FlValue* map, FlValue* key, FlValue* value);
void fl_value_set_take(FlValue* map, FlValue* key, FlValue* value);
void fl_value_set_string(FlValue* map, const gchar* key, FlValue* value);
void fl_value_set_string_take(FlValue* map, const gchar* key, FlValue* value);

gboolean fl_value_get_bool(FlValue* value);
int64_t fl_value_get_int(FlValue* value);
double fl_value_get_float(FlValue* value);
const gchar* fl_value_get_string(FlValue* value);
const uint8_t* fl_value_get_uint8_list(FlValue* value);
const int32_t* fl_value_get_int32_list(FlValue* value);
const int64_t* fl_value_get_int64_list(FlValue* value);
const double* fl_value_get_float_list(FlValue* value);
// Element count of lists and typed lists, pair count of maps, byte length of strings.
size_t fl_value_get_length(FlValue* value);
FlValue* fl_value_get_list_value(FlValue* list, size_t index);
FlValue* fl_value_get_map_key(FlValue* map, size_t index);
FlValue* fl_value_get_map_value(FlValue* map, size_t index);
// The value stored under key, or NULL (borrowed).
FlValue* fl_value_lookup(FlValue* map, FlValue* key);
FlValue* fl_value_lookup_string(FlValue* map, const gchar* key);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(FlValue, fl_value_unref)

G_END_DECLS
