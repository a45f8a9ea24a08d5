// FlMethodChannel: named method calls over a binary messenger, encoded with a method codec.
// Like its messenger, a channel and its method calls belong to the main thread.
#pragma once

#include <gio/gio.h>

#include "tolvek_embedder/fl_binary_messenger.h"
#include "tolvek_embedder/fl_codec.h"

G_BEGIN_DECLS

#define FL_TYPE_METHOD_CALL fl_method_call_get_type()
G_DECLARE_FINAL_TYPE(FlMethodCall, fl_method_call, FL, METHOD_CALL, GObject)

#define FL_TYPE_METHOD_CHANNEL fl_method_channel_get_type()
G_DECLARE_FINAL_TYPE(FlMethodChannel, fl_method_channel, FL, METHOD_CHANNEL, GObject)

const gchar* fl_method_call_get_name(FlMethodCall* call);
// The arguments (borrowed); a null value when the caller sent none.
FlValue* fl_method_call_get_args(FlMethodCall* call);
gboolean fl_method_call_respond(FlMethodCall* call, FlMethodResponse* response, GError** error);
gboolean fl_method_call_respond_success(FlMethodCall* call, FlValue* result, GError** error);
gboolean fl_method_call_respond_error(FlMethodCall* call, const gchar* code, const gchar* message,
                                      FlValue* details, GError** error);
gboolean fl_method_call_respond_not_implemented(FlMethodCall* call, GError** error);

typedef void (*FlMethodChannelMethodCallHandler)(FlMethodChannel* channel,
                                                 FlMethodCall* method_call, gpointer user_data);

FlMethodChannel* fl_method_channel_new(FlBinaryMessenger* messenger, const gchar* name,
                                       FlMethodCodec* codec);
// The handler stays installed while the channel lives; a NULL handler removes it.
void fl_method_channel_set_method_call_handler(FlMethodChannel* channel,
                                               FlMethodChannelMethodCallHandler handler,
                                               gpointer user_data, GDestroyNotify destroy_notify);
// Calls method on the other side; callback (may be NULL: nobody waits for the reply) gets the
// reply through fl_method_channel_invoke_method_finish.
void fl_method_channel_invoke_method(FlMethodChannel* channel, const gchar* method, FlValue* args,
                                     GCancellable* cancellable, GAsyncReadyCallback callback,
                                     gpointer user_data);
FlMethodResponse* fl_method_channel_invoke_method_finish(FlMethodChannel* channel,
                                                         GAsyncResult* result, GError** error);

G_END_DECLS
