// The standard codec: values to bytes and back, and the method-call envelopes built on it.
//
// A value is a tag byte followed by its payload, little-endian, sizes as unsigned LEB128:
//   0 null, 1 true, 2 false, 3 int32 (4 bytes), 4 int64 (8 bytes), 5 float64 (8 bytes),
//   6 string (size, UTF-8 bytes), 7 byte list (size, bytes), 8 int32 list (size, 4 bytes each),
//   9 int64 list, 10 float64 list (size, 8 bytes each), 11 list (size, values),
//   12 map (size, key then value for each pair).
// A method call is the method name (a string value) followed by the arguments value.
// A reply is empty (not implemented), or 0 followed by the result value (success), or 1
// followed by the code (string), the message (string or null) and the details (error).
#pragma once

#include <glib-object.h>

#include "tolvek_embedder/fl_value.h"

G_BEGIN_DECLS

#define FL_MESSAGE_CODEC_ERROR fl_message_codec_error_quark()
typedef enum {
  FL_MESSAGE_CODEC_ERROR_FAILED,
  FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA,
  FL_MESSAGE_CODEC_ERROR_ADDITIONAL_DATA,
  FL_MESSAGE_CODEC_ERROR_UNSUPPORTED_TYPE,
} FlMessageCodecError;
GQuark fl_message_codec_error_quark(void);

// One value as a message of its own.
GBytes* fl_standard_message_codec_encode(FlValue* value, GError** error);
FlValue* fl_standard_message_codec_decode(GBytes* message, GError** error);

// The reply of a method call.
typedef enum {
  FL_METHOD_RESPONSE_KIND_SUCCESS,
  FL_METHOD_RESPONSE_KIND_ERROR,
  FL_METHOD_RESPONSE_KIND_NOT_IMPLEMENTED,
} FlMethodResponseKind;

#define FL_TYPE_METHOD_RESPONSE fl_method_response_get_type()
G_DECLARE_FINAL_TYPE(FlMethodResponse, fl_method_response, FL, METHOD_RESPONSE, GObject)

FlMethodResponse* fl_method_success_response_new(FlValue* result);
FlMethodResponse* fl_method_error_response_new(const gchar* code, const gchar* message,
                                               FlValue* details);
FlMethodResponse* fl_method_not_implemented_response_new(void);
FlMethodResponseKind fl_method_response_get_kind(FlMethodResponse* response);
// Success: the result (borrowed; a null value when the result was null). Otherwise NULL.
FlValue* fl_method_success_response_get_result(FlMethodResponse* response);
const gchar* fl_method_error_response_get_code(FlMethodResponse* response);
const gchar* fl_method_error_response_get_message(FlMethodResponse* response);  // may be NULL
FlValue* fl_method_error_response_get_details(FlMethodResponse* response);     // may be NULL
// The result of a success, or NULL with error set (FL_METHOD_RESPONSE_ERROR domain).
FlValue* fl_method_response_get_result(FlMethodResponse* response, GError** error);

#define FL_METHOD_RESPONSE_ERROR fl_method_response_error_quark()
typedef enum {
  FL_METHOD_RESPONSE_ERROR_FAILED,
  FL_METHOD_RESPONSE_ERROR_REMOTE_ERROR,
  FL_METHOD_RESPONSE_ERROR_NOT_IMPLEMENTED,
} FlMethodResponseError;
GQuark fl_method_response_error_quark(void);

// The method codec of a channel. The standard one is the only kind.
#define FL_TYPE_METHOD_CODEC fl_method_codec_get_type()
G_DECLARE_DERIVABLE_TYPE(FlMethodCodec, fl_method_codec, FL, METHOD_CODEC, GObject)
struct _FlMethodCodecClass {
  GObjectClass parent_class;
};

#define FL_TYPE_STANDARD_METHOD_CODEC fl_standard_method_codec_get_type()
G_DECLARE_FINAL_TYPE(FlStandardMethodCodec, fl_standard_method_codec, FL, STANDARD_METHOD_CODEC,
                     FlMethodCodec)
FlStandardMethodCodec* fl_standard_method_codec_new(void);

GBytes* fl_method_codec_encode_method_call(FlMethodCodec* codec, const gchar* name, FlValue* args,
                                           GError** error);
// On success name and args are set (owned by the caller; args is a null value when absent).
gboolean fl_method_codec_decode_method_call(FlMethodCodec* codec, GBytes* message, gchar** name,
                                            FlValue** args, GError** error);
GBytes* fl_method_codec_encode_success_envelope(FlMethodCodec* codec, FlValue* result,
                                                GError** error);
GBytes* fl_method_codec_encode_error_envelope(FlMethodCodec* codec, const gchar* code,
                                              const gchar* message, FlValue* details,
                                              GError** error);
GBytes* fl_method_codec_encode_response(FlMethodCodec* codec, FlMethodResponse* response,
                                        GError** error);
FlMethodResponse* fl_method_codec_decode_response(FlMethodCodec* codec, GBytes* message,
                                                  GError** error);

G_END_DECLS
