/*
 * Turns FlValue trees into a compact tagged byte format and back, and builds method calls and
 * their replies on top of it. writeValue and readValue mirror each other: a value is a tag byte
 * followed by its payload, and lists and maps recurse. Reader walks the incoming bytes and checks
 * how many are left. A call is two values in a row, name and arguments; a reply starts with a byte
 * that says success or error, and an empty reply means not implemented. Failures come back as NULL
 * or FALSE with a GError, and half-written output is thrown away.
 */
#include "tolvek_embedder/fl_codec.h"

#include <cstring>
#include <string>

G_DEFINE_QUARK(fl_message_codec_error_quark, fl_message_codec_error)
G_DEFINE_QUARK(fl_method_response_error_quark, fl_method_response_error)

namespace {

enum Tag : uint8_t {
  kNull = 0, kTrue = 1, kFalse = 2, kInt32 = 3, kInt64 = 4, kFloat64 = 5, kString = 6,
  kUint8List = 7, kInt32List = 8, kInt64List = 9, kFloat64List = 10, kList = 11, kMap = 12,
};

// Deeper nesting than this is refused, so a hostile message cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// Writes n in groups of seven bits, lowest first; the high bit of a byte says that more follow.
// 300 becomes ac 02: 300 & 0x7f is 2c, marked with 80, and 300 >> 7 is 2. The loop tests at its
// end so that 0 still writes one byte.
void putSize(GByteArray* out, uint64_t n) {
  do {
    uint8_t b = n & 0x7f;
    n >>= 7;
    if (n) b |= 0x80;
    g_byte_array_append(out, &b, 1);
  } while (n);
}

// Writes a number in little-endian order on any host, with no padding to align it, so raw in
// Reader must copy bytes instead of casting the pointer.
template <typename T>
void putRaw(GByteArray* out, T v) {
  uint8_t bytes[sizeof(T)];
  memcpy(bytes, &v, sizeof(T));
#if G_BYTE_ORDER == G_BIG_ENDIAN
  for (size_t k = 0; k < sizeof(T) / 2; ++k) std::swap(bytes[k], bytes[sizeof(T) - 1 - k]);
#endif
  g_byte_array_append(out, bytes, sizeof(T));
}

void putTag(GByteArray* out, Tag t) {
  uint8_t b = t;
  g_byte_array_append(out, &b, 1);
}

template <typename T>
void putArray(GByteArray* out, const T* data, size_t n) {
  putSize(out, n);
  for (size_t k = 0; k < n; ++k) putRaw(out, data[k]);
}

// Appends v and, through recursion, its children; the outermost value has depth 0, so depth 64
// still passes and 65 fails. On failure out keeps the bytes written so far, and the caller must
// discard it. A NULL v is written as a null value.
gboolean writeValue(GByteArray* out, FlValue* v, int depth, GError** error) {
  if (depth > kMaxDepth) {
    g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED, "nested too deeply");
    return FALSE;
  }
  if (!v) {
    putTag(out, kNull);
    return TRUE;
  }
  switch (fl_value_get_type(v)) {
    case FL_VALUE_TYPE_NULL: putTag(out, kNull); return TRUE;
    case FL_VALUE_TYPE_BOOL: putTag(out, fl_value_get_bool(v) ? kTrue : kFalse); return TRUE;
    case FL_VALUE_TYPE_INT: {
      int64_t i = fl_value_get_int(v);
      // The narrower form is used whenever the number fits: 2147483647 takes a tag and four bytes,
      // 2147483648 a tag and eight. The reader turns both back into the same int type, so the
      // width does not show.
      if (i >= G_MININT32 && i <= G_MAXINT32) {
        putTag(out, kInt32);
        putRaw(out, int32_t(i));
      } else {
        putTag(out, kInt64);
        putRaw(out, i);
      }
      return TRUE;
    }
    case FL_VALUE_TYPE_FLOAT: putTag(out, kFloat64); putRaw(out, fl_value_get_float(v)); return TRUE;
    case FL_VALUE_TYPE_STRING:
      // Strings are handed out as C strings: an embedded NUL or broken UTF-8 cannot cross.
      if (!g_utf8_validate_len(fl_value_get_string(v), fl_value_get_length(v), nullptr)) {
        g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
                    "string is not UTF-8 text");
        return FALSE;
      }
      putTag(out, kString);
      putSize(out, fl_value_get_length(v));
      g_byte_array_append(out, reinterpret_cast<const guint8*>(fl_value_get_string(v)),
                          guint(fl_value_get_length(v)));
      return TRUE;
    case FL_VALUE_TYPE_UINT8_LIST:
      putTag(out, kUint8List);
      putSize(out, fl_value_get_length(v));
      g_byte_array_append(out, fl_value_get_uint8_list(v), guint(fl_value_get_length(v)));
      return TRUE;
    case FL_VALUE_TYPE_INT32_LIST:
      putTag(out, kInt32List);
      putArray(out, fl_value_get_int32_list(v), fl_value_get_length(v));
      return TRUE;
    case FL_VALUE_TYPE_INT64_LIST:
      putTag(out, kInt64List);
      putArray(out, fl_value_get_int64_list(v), fl_value_get_length(v));
      return TRUE;
    case FL_VALUE_TYPE_FLOAT_LIST:
      putTag(out, kFloat64List);
      putArray(out, fl_value_get_float_list(v), fl_value_get_length(v));
      return TRUE;
    case FL_VALUE_TYPE_LIST:
      putTag(out, kList);
      putSize(out, fl_value_get_length(v));
      for (size_t k = 0; k < fl_value_get_length(v); ++k)
        if (!writeValue(out, fl_value_get_list_value(v, k), depth + 1, error)) return FALSE;
      return TRUE;
    case FL_VALUE_TYPE_MAP:
      putTag(out, kMap);
      putSize(out, fl_value_get_length(v));
      // Key and value alternate with no separator; each ends where its own tag and length say.
      for (size_t k = 0; k < fl_value_get_length(v); ++k) {
        if (!writeValue(out, fl_value_get_map_key(v, k), depth + 1, error)) return FALSE;
        if (!writeValue(out, fl_value_get_map_value(v, k), depth + 1, error)) return FALSE;
      }
      return TRUE;
  }
  g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_UNSUPPORTED_TYPE,
              "unsupported value type");
  return FALSE;
}

// Reads from a byte range; every read checks what is left.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  size_t left() const { return size_t(end_ - p_); }
  bool atEnd() const { return p_ == end_; }

  bool byte(uint8_t* b, GError** error) {
    if (!need(1, error)) return false;
    *b = *p_++;
    return true;
  }
  // Undoes putSize: ac 02 gives 2c + (2 << 7) = 300. At most five bytes are read, and a result
  // above 32 bits or a fifth byte that promises more ends in the error below.
  bool size(size_t* n, GError** error) {
    uint64_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      uint8_t b;
      if (!byte(&b, error)) return false;
      v |= uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) {
        if (v > G_MAXUINT32) break;
        *n = size_t(v);
        return true;
      }
    }
    g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED, "invalid size");
    return false;
  }
  template <typename T>
  bool raw(T* v, GError** error) {
    if (!need(sizeof(T), error)) return false;
    uint8_t bytes[sizeof(T)];
    memcpy(bytes, p_, sizeof(T));
#if G_BYTE_ORDER == G_BIG_ENDIAN
    for (size_t k = 0; k < sizeof(T) / 2; ++k) std::swap(bytes[k], bytes[sizeof(T) - 1 - k]);
#endif
    memcpy(v, bytes, sizeof(T));
    p_ += sizeof(T);
    return true;
  }
  // n elements of elemSize bytes each must still be there.
  bool need(size_t n, size_t elemSize, GError** error) {
    // Dividing avoids the overflow that n * elemSize could cause. With 10 bytes left and elements
    // of 4 bytes, 10 / 4 = 2, so three are refused.
    if (elemSize && n > left() / elemSize) return fail(error);
    return true;
  }
  bool need(size_t n, GError** error) { return n <= left() ? true : fail(error); }
  // Makes no check of its own: call need with the same n first. The result points into the message
  // and is not a copy.
  const uint8_t* take(size_t n) {
    const uint8_t* at = p_;
    p_ += n;
    return at;
  }

 private:
  static bool fail(GError** error) {
    g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA,
                "unexpected end of message");
    return false;
  }
  const uint8_t* p_;
  const uint8_t* end_;
};

// Reads the count and checks it against the bytes left before allocating, so a short message
// cannot claim a huge array. make has to copy the data, because the buffer is freed right after.
template <typename T>
FlValue* readArray(Reader& r, FlValue* (*make)(const T*, size_t), GError** error) {
  size_t n;
  if (!r.size(&n, error) || !r.need(n, sizeof(T), error)) return nullptr;
  // g_new returns NULL for zero elements, so asking for one gives make a real pointer even for an
  // empty list.
  T* data = g_new(T, n ? n : 1);
  for (size_t k = 0; k < n; ++k) r.raw(&data[k], nullptr);
  FlValue* v = make(data, n);
  g_free(data);
  return v;
}

// Returns a new reference, or NULL with error set; the reader then stands somewhere inside the
// message and is of no further use.
FlValue* readValue(Reader& r, int depth, GError** error) {
  if (depth > kMaxDepth) {
    g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED, "nested too deeply");
    return nullptr;
  }
  uint8_t tag;
  if (!r.byte(&tag, error)) return nullptr;
  switch (tag) {
    case kNull: return fl_value_new_null();
    case kTrue: return fl_value_new_bool(TRUE);
    case kFalse: return fl_value_new_bool(FALSE);
    case kInt32: {
      int32_t i;
      return r.raw(&i, error) ? fl_value_new_int(i) : nullptr;
    }
    case kInt64: {
      int64_t i;
      return r.raw(&i, error) ? fl_value_new_int(i) : nullptr;
    }
    case kFloat64: {
      double d;
      return r.raw(&d, error) ? fl_value_new_float(d) : nullptr;
    }
    case kString: {
      size_t n;
      if (!r.size(&n, error) || !r.need(n, error)) return nullptr;
      const char* s = reinterpret_cast<const char*>(r.take(n));
      // Also refuses an embedded NUL, in keeping with writeValue. The text in the message has no
      // terminator, hence the sized constructor below.
      if (!g_utf8_validate_len(s, n, nullptr)) {
        g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
                    "string is not UTF-8");
        return nullptr;
      }
      return fl_value_new_string_sized(s, n);
    }
    case kUint8List: {
      size_t n;
      if (!r.size(&n, error) || !r.need(n, error)) return nullptr;
      return fl_value_new_uint8_list(r.take(n), n);
    }
    case kInt32List: return readArray<int32_t>(r, fl_value_new_int32_list, error);
    case kInt64List: return readArray<int64_t>(r, fl_value_new_int64_list, error);
    case kFloat64List: return readArray<double>(r, fl_value_new_float_list, error);
    case kList: {
      size_t n;
      // Every element takes at least one byte.
      if (!r.size(&n, error) || !r.need(n, 1, error)) return nullptr;
      g_autoptr(FlValue) list = fl_value_new_list();
      for (size_t k = 0; k < n; ++k) {
        FlValue* child = readValue(r, depth + 1, error);
        if (!child) return nullptr;
        fl_value_append_take(list, child);
      }
      return static_cast<FlValue*>(g_steal_pointer(&list));
    }
    case kMap: {
      size_t n;
      // A pair takes at least two bytes, one tag each for key and value: 5 bytes left allow at
      // most 2 pairs.
      if (!r.size(&n, error) || !r.need(n, 2, error)) return nullptr;
      g_autoptr(FlValue) map = fl_value_new_map();
      for (size_t k = 0; k < n; ++k) {
        g_autoptr(FlValue) key = readValue(r, depth + 1, error);
        if (!key) return nullptr;
        FlValue* value = readValue(r, depth + 1, error);
        if (!value) return nullptr;
        // fl_value_set_take consumes a reference and the autoptr drops another, hence the extra
        // ref. A repeated key replaces the earlier value, so the map can end up with fewer than n
        // pairs.
        fl_value_set_take(map, fl_value_ref(key), value);
      }
      return static_cast<FlValue*>(g_steal_pointer(&map));
    }
    default:
      g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_UNSUPPORTED_TYPE,
                  "unknown type tag %u", tag);
      return nullptr;
  }
}

GBytes* finish(GByteArray* out) { return g_byte_array_free_to_bytes(out); }

// Called on the outermost level only, since a nested value is normally followed by its siblings.
bool noTrailing(const Reader& r, GError** error) {
  if (r.atEnd()) return true;
  g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_ADDITIONAL_DATA,
              "%zu unexpected bytes after the message", r.left());
  return false;
}

// A NULL or empty message gives a reader that is at its end from the start. The reader points into
// message, which must stay alive while it is used.
Reader readerOf(GBytes* message) {
  gsize size = 0;
  const void* data = message ? g_bytes_get_data(message, &size) : nullptr;
  return Reader(static_cast<const uint8_t*>(data), data ? size : 0);
}

}  // namespace

GBytes* fl_standard_message_codec_encode(FlValue* value, GError** error) {
  GByteArray* out = g_byte_array_new();
  if (!writeValue(out, value, 0, error)) {
    g_byte_array_unref(out);
    return nullptr;
  }
  return finish(out);
}

FlValue* fl_standard_message_codec_decode(GBytes* message, GError** error) {
  Reader r = readerOf(message);
  FlValue* v = readValue(r, 0, error);
  if (v && !noTrailing(r, error)) {
    fl_value_unref(v);
    return nullptr;
  }
  return v;
}

// ---- responses ----

struct _FlMethodResponse {
  GObject parent_instance;
  // Decides which fields below count: result for success; code, message and details for an error;
  // none for not implemented.
  FlMethodResponseKind kind;
  FlValue* result;
  gchar* code;
  gchar* message;
  FlValue* details;
};

G_DEFINE_TYPE(FlMethodResponse, fl_method_response, G_TYPE_OBJECT)

static void fl_method_response_finalize(GObject* object) {
  FlMethodResponse* self = FL_METHOD_RESPONSE(object);
  fl_value_unref(self->result);
  fl_value_unref(self->details);
  g_free(self->code);
  g_free(self->message);
  G_OBJECT_CLASS(fl_method_response_parent_class)->finalize(object);
}

static void fl_method_response_class_init(FlMethodResponseClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = fl_method_response_finalize;
}

static void fl_method_response_init(FlMethodResponse*) {}

FlMethodResponse* fl_method_success_response_new(FlValue* result) {
  auto* r = FL_METHOD_RESPONSE(g_object_new(FL_TYPE_METHOD_RESPONSE, nullptr));
  r->kind = FL_METHOD_RESPONSE_KIND_SUCCESS;
  // Stores a null value instead of NULL, so that NULL from fl_method_response_get_result stands
  // for failure.
  r->result = result ? fl_value_ref(result) : fl_value_new_null();
  return r;
}

FlMethodResponse* fl_method_error_response_new(const gchar* code, const gchar* message,
                                               FlValue* details) {
  auto* r = FL_METHOD_RESPONSE(g_object_new(FL_TYPE_METHOD_RESPONSE, nullptr));
  r->kind = FL_METHOD_RESPONSE_KIND_ERROR;
  r->code = g_strdup(code ? code : "");
  r->message = g_strdup(message);
  // NULL and a null value are stored alike as NULL. The codec writes missing details as null, so
  // this makes them come back as they were.
  r->details = details && fl_value_get_type(details) != FL_VALUE_TYPE_NULL ? fl_value_ref(details)
                                                                            : nullptr;
  return r;
}

FlMethodResponse* fl_method_not_implemented_response_new(void) {
  auto* r = FL_METHOD_RESPONSE(g_object_new(FL_TYPE_METHOD_RESPONSE, nullptr));
  r->kind = FL_METHOD_RESPONSE_KIND_NOT_IMPLEMENTED;
  return r;
}

FlMethodResponseKind fl_method_response_get_kind(FlMethodResponse* response) {
  return response->kind;
}
FlValue* fl_method_success_response_get_result(FlMethodResponse* response) {
  return response->result;
}
const gchar* fl_method_error_response_get_code(FlMethodResponse* response) {
  return response->code;
}
const gchar* fl_method_error_response_get_message(FlMethodResponse* response) {
  return response->message;
}
FlValue* fl_method_error_response_get_details(FlMethodResponse* response) {
  return response->details;
}

// The result is borrowed. An error response becomes a GError whose text joins code and message, so
// code "busy" with no message reads "busy: "; the details are left out and need their own getter.
FlValue* fl_method_response_get_result(FlMethodResponse* response, GError** error) {
  switch (response->kind) {
    case FL_METHOD_RESPONSE_KIND_SUCCESS: return response->result;
    case FL_METHOD_RESPONSE_KIND_ERROR:
      g_set_error(error, FL_METHOD_RESPONSE_ERROR, FL_METHOD_RESPONSE_ERROR_REMOTE_ERROR, "%s: %s",
                  response->code, response->message ? response->message : "");
      return nullptr;
    case FL_METHOD_RESPONSE_KIND_NOT_IMPLEMENTED:
      g_set_error(error, FL_METHOD_RESPONSE_ERROR, FL_METHOD_RESPONSE_ERROR_NOT_IMPLEMENTED,
                  "not implemented");
      return nullptr;
  }
  return nullptr;
}

// ---- method codec ----

G_DEFINE_TYPE(FlMethodCodec, fl_method_codec, G_TYPE_OBJECT)
static void fl_method_codec_class_init(FlMethodCodecClass*) {}
static void fl_method_codec_init(FlMethodCodec*) {}

// Adds no data or behaviour: the codec functions below do not look at their FlMethodCodec
// argument, apart from fl_method_codec_encode_response passing it on.
struct _FlStandardMethodCodec {
  FlMethodCodec parent_instance;
};
G_DEFINE_TYPE(FlStandardMethodCodec, fl_standard_method_codec, fl_method_codec_get_type())
static void fl_standard_method_codec_class_init(FlStandardMethodCodecClass*) {}
static void fl_standard_method_codec_init(FlStandardMethodCodec*) {}

FlStandardMethodCodec* fl_standard_method_codec_new(void) {
  return FL_STANDARD_METHOD_CODEC(g_object_new(FL_TYPE_STANDARD_METHOD_CODEC, nullptr));
}

// Writes the name and the arguments one after the other, without a count. The name "go" with NULL
// arguments gives 06 02 67 6f 00.
GBytes* fl_method_codec_encode_method_call(FlMethodCodec*, const gchar* name, FlValue* args,
                                           GError** error) {
  GByteArray* out = g_byte_array_new();
  g_autoptr(FlValue) nameValue = fl_value_new_string(name);
  if (!writeValue(out, nameValue, 0, error) || !writeValue(out, args, 0, error)) {
    g_byte_array_unref(out);
    return nullptr;
  }
  return finish(out);
}

// Sets name and args only on success; the caller then frees the name with g_free and unrefs the
// arguments.
gboolean fl_method_codec_decode_method_call(FlMethodCodec*, GBytes* message, gchar** name,
                                            FlValue** args, GError** error) {
  Reader r = readerOf(message);
  g_autoptr(FlValue) nameValue = readValue(r, 0, error);
  if (!nameValue) return FALSE;
  if (fl_value_get_type(nameValue) != FL_VALUE_TYPE_STRING) {
    g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
                "method name is not a string");
    return FALSE;
  }
  g_autoptr(FlValue) argValue = readValue(r, 0, error);
  if (!argValue || !noTrailing(r, error)) return FALSE;
  *name = g_strdup(fl_value_get_string(nameValue));
  *args = static_cast<FlValue*>(g_steal_pointer(&argValue));
  return TRUE;
}

// Byte 0, then the result. Even a NULL result makes two bytes, 00 00, which keeps it apart from
// the empty reply for not implemented.
GBytes* fl_method_codec_encode_success_envelope(FlMethodCodec*, FlValue* result, GError** error) {
  GByteArray* out = g_byte_array_new();
  uint8_t ok = 0;
  g_byte_array_append(out, &ok, 1);
  if (!writeValue(out, result, 0, error)) {
    g_byte_array_unref(out);
    return nullptr;
  }
  return finish(out);
}

GBytes* fl_method_codec_encode_error_envelope(FlMethodCodec*, const gchar* code,
                                              const gchar* message, FlValue* details,
                                              GError** error) {
  GByteArray* out = g_byte_array_new();
  uint8_t failed = 1;
  g_byte_array_append(out, &failed, 1);
  // The decoder insists on a string code but accepts a null message, so a NULL code is sent as
  // empty text and a NULL message as null.
  g_autoptr(FlValue) codeValue = fl_value_new_string(code ? code : "");
  g_autoptr(FlValue) messageValue = message ? fl_value_new_string(message) : fl_value_new_null();
  if (!writeValue(out, codeValue, 0, error) || !writeValue(out, messageValue, 0, error) ||
      !writeValue(out, details, 0, error)) {
    g_byte_array_unref(out);
    return nullptr;
  }
  return finish(out);
}

GBytes* fl_method_codec_encode_response(FlMethodCodec* codec, FlMethodResponse* response,
                                        GError** error) {
  switch (response->kind) {
    case FL_METHOD_RESPONSE_KIND_SUCCESS:
      return fl_method_codec_encode_success_envelope(codec, response->result, error);
    case FL_METHOD_RESPONSE_KIND_ERROR:
      return fl_method_codec_encode_error_envelope(codec, response->code, response->message,
                                                   response->details, error);
    // No bytes at all, the same as the messenger sends for a message nobody answered.
    case FL_METHOD_RESPONSE_KIND_NOT_IMPLEMENTED: return g_bytes_new(nullptr, 0);
  }
  return nullptr;
}

FlMethodResponse* fl_method_codec_decode_response(FlMethodCodec*, GBytes* message,
                                                  GError** error) {
  Reader r = readerOf(message);
  if (r.atEnd()) return fl_method_not_implemented_response_new();
  uint8_t kind;
  r.byte(&kind, nullptr);
  if (kind == 0) {
    g_autoptr(FlValue) result = readValue(r, 0, error);
    if (!result || !noTrailing(r, error)) return nullptr;
    return fl_method_success_response_new(result);
  }
  if (kind == 1) {
    g_autoptr(FlValue) code = readValue(r, 0, error);
    if (!code) return nullptr;
    // Hides the parameter of the same name; the reader keeps its own pointers into the bytes, so
    // decoding goes on.
    g_autoptr(FlValue) message = readValue(r, 0, error);
    if (!message) return nullptr;
    g_autoptr(FlValue) details = readValue(r, 0, error);
    if (!details || !noTrailing(r, error)) return nullptr;
    // The types are checked once all three values are read, so a cut-off envelope is reported as
    // out of data rather than malformed.
    if (fl_value_get_type(code) != FL_VALUE_TYPE_STRING ||
        (fl_value_get_type(message) != FL_VALUE_TYPE_STRING &&
         fl_value_get_type(message) != FL_VALUE_TYPE_NULL)) {
      g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
                  "malformed error envelope");
      return nullptr;
    }
    return fl_method_error_response_new(
        fl_value_get_string(code),
        fl_value_get_type(message) == FL_VALUE_TYPE_STRING ? fl_value_get_string(message) : nullptr,
        details);
  }
  g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
              "unknown envelope kind %u", kind);
  return nullptr;
}
