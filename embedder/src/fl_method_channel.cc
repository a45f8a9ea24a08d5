/*
 * Carries named method calls over a binary messenger in both directions, with a codec turning
 * calls and responses into bytes. An incoming message reaches onChannelMessage, which decodes it
 * into an FlMethodCall and gives that to the channel's handler; the handler answers through one of
 * the respond functions, at once or later. An outgoing call is encoded and sent by
 * fl_method_channel_invoke_method, its reply is decoded in onInvokeReply, and
 * fl_method_channel_invoke_method_finish hands the outcome to the caller. The channel must have a
 * handler set before it receives anything, since creating it registers nothing with the messenger.
 */
#include "tolvek_embedder/fl_method_channel.h"

#include "fl_binary_messenger_private.h"

// The messenger and codec are owned references and the name is an own copy. The last three fields
// belong together and are replaced as a set.
struct _FlMethodChannel {
  GObject parent_instance;
  FlBinaryMessenger* messenger;
  gchar* name;
  FlMethodCodec* codec;
  FlMethodChannelMethodCallHandler handler;
  gpointer user_data;
  GDestroyNotify destroy_notify;
};

G_DEFINE_TYPE(FlMethodChannel, fl_method_channel, G_TYPE_OBJECT)

struct _FlMethodCall {
  GObject parent_instance;
  gchar* name;
  FlValue* args;
  // A strong reference, because answering needs the channel's codec and messenger even if everyone
  // else has let the channel go.
  FlMethodChannel* channel;
  FlBinaryMessengerResponseHandle* handle;
};

G_DEFINE_TYPE(FlMethodCall, fl_method_call, G_TYPE_OBJECT)

static void fl_method_call_finalize(GObject* object) {
  FlMethodCall* self = FL_METHOD_CALL(object);
  g_free(self->name);
  fl_value_unref(self->args);
  g_clear_object(&self->channel);
  // An unanswered handle answers empty when it goes, so the caller is never left waiting.
  g_clear_object(&self->handle);
  G_OBJECT_CLASS(fl_method_call_parent_class)->finalize(object);
}

static void fl_method_call_class_init(FlMethodCallClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = fl_method_call_finalize;
}

static void fl_method_call_init(FlMethodCall*) {}

// The name and arguments are lent: they last as long as the call does, so keep a reference to the
// call or copy them.
const gchar* fl_method_call_get_name(FlMethodCall* call) { return call->name; }
FlValue* fl_method_call_get_args(FlMethodCall* call) { return call->args; }

// Encodes with the channel's codec, then answers on the handle the call came with. If encoding
// fails, nothing has been sent and the handle is untouched, so the caller can still answer with
// another response.
gboolean fl_method_call_respond(FlMethodCall* call, FlMethodResponse* response, GError** error) {
  g_return_val_if_fail(FL_IS_METHOD_CALL(call) && FL_IS_METHOD_RESPONSE(response), FALSE);
  g_autoptr(GBytes) bytes = fl_method_codec_encode_response(call->channel->codec, response, error);
  if (!bytes) return FALSE;
  return fl_binary_messenger_send_response(call->channel->messenger, call->handle, bytes, error);
}

gboolean fl_method_call_respond_success(FlMethodCall* call, FlValue* result, GError** error) {
  // The response is only needed until its bytes are made, so it can be dropped on return.
  g_autoptr(FlMethodResponse) r = fl_method_success_response_new(result);
  return fl_method_call_respond(call, r, error);
}

gboolean fl_method_call_respond_error(FlMethodCall* call, const gchar* code, const gchar* message,
                                      FlValue* details, GError** error) {
  g_autoptr(FlMethodResponse) r = fl_method_error_response_new(code, message, details);
  return fl_method_call_respond(call, r, error);
}

gboolean fl_method_call_respond_not_implemented(FlMethodCall* call, GError** error) {
  g_autoptr(FlMethodResponse) r = fl_method_not_implemented_response_new();
  return fl_method_call_respond(call, r, error);
}

static void fl_method_channel_dispose(GObject* object) {
  FlMethodChannel* self = FL_METHOD_CHANNEL(object);
  // Only our own registration goes: a newer channel of the same name may have replaced it.
  if (self->messenger && fl_binary_messenger_get_handler_data(self->messenger, self->name) == self)
    fl_binary_messenger_set_message_handler_on_channel(self->messenger, self->name, nullptr,
                                                       nullptr, nullptr);
  // Runs after the messenger's entry is gone, so no new message can find the handler with released
  // user data. Clearing the fields matters because GObject may run dispose more than once.
  if (self->destroy_notify) self->destroy_notify(self->user_data);
  self->destroy_notify = nullptr;
  self->handler = nullptr;
  g_clear_object(&self->messenger);
  g_clear_object(&self->codec);
  G_OBJECT_CLASS(fl_method_channel_parent_class)->dispose(object);
}

static void fl_method_channel_finalize(GObject* object) {
  // Freed here and not in dispose, which needs the name to look up the messenger's entry.
  g_free(FL_METHOD_CHANNEL(object)->name);
  G_OBJECT_CLASS(fl_method_channel_parent_class)->finalize(object);
}

static void fl_method_channel_class_init(FlMethodChannelClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_method_channel_dispose;
  G_OBJECT_CLASS(klass)->finalize = fl_method_channel_finalize;
}

static void fl_method_channel_init(FlMethodChannel*) {}

FlMethodChannel* fl_method_channel_new(FlBinaryMessenger* messenger, const gchar* name,
                                       FlMethodCodec* codec) {
  g_return_val_if_fail(FL_IS_BINARY_MESSENGER(messenger) && name && FL_IS_METHOD_CODEC(codec),
                       nullptr);
  auto* self = FL_METHOD_CHANNEL(g_object_new(FL_TYPE_METHOD_CHANNEL, nullptr));
  self->messenger = FL_BINARY_MESSENGER(g_object_ref(messenger));
  self->name = g_strdup(name);
  self->codec = FL_METHOD_CODEC(g_object_ref(codec));
  return self;
}

// The messenger's handler for the channel's name. The messenger holds the channel weakly (the
// entry is removed when the channel goes), so the user data is the bare pointer.
static void onChannelMessage(FlBinaryMessenger*, const gchar*, GBytes* message,
                             FlBinaryMessengerResponseHandle* handle, gpointer user_data) {
  auto* self = FL_METHOD_CHANNEL(user_data);
  gchar* name = nullptr;
  FlValue* args = nullptr;
  g_autoptr(GError) error = nullptr;
  // An unreadable call never reaches the handler; the sender gets an error envelope with the code
  // "malformed_call" instead.
  if (!fl_method_codec_decode_method_call(self->codec, message, &name, &args, &error)) {
    g_warning("method channel %s: unreadable call: %s", self->name, error->message);
    g_autoptr(GBytes) reply = fl_method_codec_encode_error_envelope(
        self->codec, "malformed_call", error->message, nullptr, nullptr);
    fl_binary_messenger_send_response(self->messenger, handle, reply, nullptr);
    return;
  }
  // The call takes over the decoded name and arguments without copying them; its finalize releases
  // both.
  auto* call = FL_METHOD_CALL(g_object_new(FL_TYPE_METHOD_CALL, nullptr));
  call->name = name;
  call->args = args;
  call->channel = FL_METHOD_CHANNEL(g_object_ref(self));
  call->handle = FL_BINARY_MESSENGER_RESPONSE_HANDLE(g_object_ref(handle));
  // With no handler the call is simply dropped, and releasing its handle settles the answer.
  if (self->handler) self->handler(self, call, self->user_data);
  // Gives up this function's reference, so a handler that wants to answer later must take its own.
  g_object_unref(call);
}

void fl_method_channel_set_method_call_handler(FlMethodChannel* channel,
                                               FlMethodChannelMethodCallHandler handler,
                                               gpointer user_data, GDestroyNotify destroy_notify) {
  g_return_if_fail(FL_IS_METHOD_CHANNEL(channel));
  // The old user data is released before the new is stored, so the new one must not live on the
  // reference this call gives up.
  if (channel->destroy_notify) channel->destroy_notify(channel->user_data);
  channel->handler = handler;
  channel->user_data = user_data;
  channel->destroy_notify = destroy_notify;
  // The channel itself is passed as the messenger's user data. That lets
  // fl_binary_messenger_get_handler_data tell this channel's entry from one made by another
  // channel of the same name.
  if (handler) {
    fl_binary_messenger_set_message_handler_on_channel(channel->messenger, channel->name,
                                                       onChannelMessage, channel, nullptr);
  } else if (fl_binary_messenger_get_handler_data(channel->messenger, channel->name) == channel) {
    fl_binary_messenger_set_message_handler_on_channel(channel->messenger, channel->name, nullptr,
                                                       nullptr, nullptr);
  }
}

// Owns the task passed as user data. The task holds a reference to its source object, which keeps
// the channel and its codec alive until the reply is decoded.
static void onInvokeReply(GObject* source, GAsyncResult* result, gpointer user_data) {
  GTask* task = G_TASK(user_data);
  auto* self = FL_METHOD_CHANNEL(g_task_get_source_object(task));
  GError* error = nullptr;
  g_autoptr(GBytes) reply =
      fl_binary_messenger_send_on_channel_finish(FL_BINARY_MESSENGER(source), result, &error);
  if (!reply) {
    // The task takes ownership of the error, here and below, so it must not be freed in this
    // function.
    g_task_return_error(task, error);
  } else if (FlMethodResponse* response =
                 fl_method_codec_decode_response(self->codec, reply, &error)) {
    // The unref function is for a result that is never collected with the finish function.
    g_task_return_pointer(task, response, g_object_unref);
  } else {
    g_task_return_error(task, error);
  }
  g_object_unref(task);
}

// Without a callback there is no task: the message is sent with no reply handler, and an encoding
// error is discarded. With one, an encoding error arrives through the callback like a failed send
// does, so callers have a single place to look.
void fl_method_channel_invoke_method(FlMethodChannel* channel, const gchar* method, FlValue* args,
                                     GCancellable* cancellable, GAsyncReadyCallback callback,
                                     gpointer user_data) {
  g_return_if_fail(FL_IS_METHOD_CHANNEL(channel) && method);
  GError* error = nullptr;
  GBytes* message = fl_method_codec_encode_method_call(channel->codec, method, args, &error);
  GTask* task = callback ? g_task_new(channel, cancellable, callback, user_data) : nullptr;
  if (!message) {
    if (task) {
      g_task_return_error(task, error);
      g_object_unref(task);
    } else {
      g_error_free(error);
    }
    return;
  }
  // From here the task belongs to onInvokeReply, which drops the reference made above.
  fl_binary_messenger_send_on_channel(channel->messenger, channel->name, message, cancellable,
                                      task ? onInvokeReply : nullptr, task);
  g_bytes_unref(message);
}

// The caller owns the returned response. Null with the error set means that encoding, sending or
// decoding failed.
FlMethodResponse* fl_method_channel_invoke_method_finish(FlMethodChannel* channel,
                                                         GAsyncResult* result, GError** error) {
  g_return_val_if_fail(g_task_is_valid(result, channel), nullptr);
  return static_cast<FlMethodResponse*>(g_task_propagate_pointer(G_TASK(result), error));
}
