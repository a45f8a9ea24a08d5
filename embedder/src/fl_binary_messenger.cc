/*
 * Carries byte messages between two messengers joined as peers and brings a reply back to the
 * sender. A send wraps the caller's callback in a GTask and queues a delivery on the main loop;
 * the delivery looks up the channel in the peer's handler table and passes the handler a response
 * handle that owns the task. Answering the handle, or dropping its last reference, queues a second
 * step that completes the task, and the sender collects the bytes with the finish function. The
 * handler tables and peer pointers have no lock.
 */
#include "tolvek_embedder/fl_binary_messenger.h"

#include "fl_binary_messenger_private.h"

#include <string>

G_DEFINE_QUARK(fl_binary_messenger_error_quark, fl_binary_messenger_error)

namespace {

struct ChannelHandler {
  FlBinaryMessengerMessageHandler handler;
  gpointer user_data;
  GDestroyNotify destroy_notify;
};

void channelHandlerFree(gpointer data) {
  auto* h = static_cast<ChannelHandler*>(data);
  if (h->destroy_notify) h->destroy_notify(h->user_data);
  g_free(h);
}

}  // namespace

struct _FlBinaryMessenger {
  GObject parent_instance;
  // Two strong references would form a cycle that keeps both messengers alive, so GObject resets
  // this to NULL when the peer goes.
  FlBinaryMessenger* peer;  // weak
  GHashTable* handlers;     // channel name -> ChannelHandler
};

G_DEFINE_TYPE(FlBinaryMessenger, fl_binary_messenger, G_TYPE_OBJECT)

// A reply on its way back: the sender's task answers when the reply (or its absence) is known.
struct _FlBinaryMessengerResponseHandle {
  GObject parent_instance;
  GTask* task;  // NULL once answered
};

G_DEFINE_TYPE(FlBinaryMessengerResponseHandle, fl_binary_messenger_response_handle, G_TYPE_OBJECT)

namespace {

struct Reply {
  GTask* task;
  GBytes* bytes;
};

// Completes the sender's task. The task takes over the bytes and frees them itself if nobody
// collects them; the reference held by Reply is dropped afterwards.
gboolean deliverReply(gpointer data) {
  auto* reply = static_cast<Reply*>(data);
  g_task_return_pointer(reply->task, reply->bytes, reinterpret_cast<GDestroyNotify>(g_bytes_unref));
  g_object_unref(reply->task);
  g_free(reply);
  return G_SOURCE_REMOVE;
}

// Hands the reply to the sender from the main loop, never from inside the responding call.
void answer(GTask* task, GBytes* bytes) {
  // Both arguments are taken over: the caller gives away its task reference and its bytes.
  auto* reply = g_new0(Reply, 1);
  reply->task = task;
  reply->bytes = bytes;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, deliverReply, reply, nullptr);
  g_source_attach(source, g_task_get_context(task));
  g_source_unref(source);
}

}  // namespace

static void fl_binary_messenger_response_handle_dispose(GObject* object) {
  auto* self = FL_BINARY_MESSENGER_RESPONSE_HANDLE(object);
  // A handle dropped unanswered still completes the task, with zero bytes, so the sender is not
  // left waiting. Stealing the task keeps a second dispose from answering again.
  if (self->task) answer(static_cast<GTask*>(g_steal_pointer(&self->task)), g_bytes_new(nullptr, 0));
  G_OBJECT_CLASS(fl_binary_messenger_response_handle_parent_class)->dispose(object);
}

static void fl_binary_messenger_response_handle_class_init(
    FlBinaryMessengerResponseHandleClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_binary_messenger_response_handle_dispose;
}

static void fl_binary_messenger_response_handle_init(FlBinaryMessengerResponseHandle*) {}

static void fl_binary_messenger_dispose(GObject* object) {
  auto* self = FL_BINARY_MESSENGER(object);
  if (self->peer) {
    // The weak pointer registered in fl_binary_messenger_new_pair must go first: otherwise the
    // peer, when it is disposed later, would write NULL into freed memory.
    g_object_remove_weak_pointer(G_OBJECT(self->peer), reinterpret_cast<gpointer*>(&self->peer));
    self->peer = nullptr;
  }
  // Runs the destroy notify of each installed handler. The NULL left behind marks the messenger as
  // disposed for the checks in the functions below.
  g_clear_pointer(&self->handlers, g_hash_table_unref);
  G_OBJECT_CLASS(fl_binary_messenger_parent_class)->dispose(object);
}

static void fl_binary_messenger_class_init(FlBinaryMessengerClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_binary_messenger_dispose;
}

static void fl_binary_messenger_init(FlBinaryMessenger* self) {
  self->handlers = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, channelHandlerFree);
}

void fl_binary_messenger_new_pair(FlBinaryMessenger** platform_side, FlBinaryMessenger** app_side) {
  auto* a = FL_BINARY_MESSENGER(g_object_new(FL_TYPE_BINARY_MESSENGER, nullptr));
  auto* b = FL_BINARY_MESSENGER(g_object_new(FL_TYPE_BINARY_MESSENGER, nullptr));
  a->peer = b;
  b->peer = a;
  // Each side registers the address of its own peer field, so when b goes, a->peer turns NULL and
  // later sends from a fail with PEER_GONE.
  g_object_add_weak_pointer(G_OBJECT(b), reinterpret_cast<gpointer*>(&a->peer));
  g_object_add_weak_pointer(G_OBJECT(a), reinterpret_cast<gpointer*>(&b->peer));
  *platform_side = a;
  *app_side = b;
}

void fl_binary_messenger_set_message_handler_on_channel(FlBinaryMessenger* messenger,
                                                        const gchar* channel,
                                                        FlBinaryMessengerMessageHandler handler,
                                                        gpointer user_data,
                                                        GDestroyNotify destroy_notify) {
  g_return_if_fail(FL_IS_BINARY_MESSENGER(messenger) && channel);
  if (!messenger->handlers) return;
  if (!handler) {
    g_hash_table_remove(messenger->handlers, channel);
    return;
  }
  auto* h = g_new0(ChannelHandler, 1);
  h->handler = handler;
  h->user_data = user_data;
  h->destroy_notify = destroy_notify;
  g_hash_table_replace(messenger->handlers, g_strdup(channel), h);
}

gboolean fl_binary_messenger_send_response(FlBinaryMessenger* messenger,
                                           FlBinaryMessengerResponseHandle* response_handle,
                                           GBytes* response, GError** error) {
  g_return_val_if_fail(FL_IS_BINARY_MESSENGER(messenger), FALSE);
  g_return_val_if_fail(FL_IS_BINARY_MESSENGER_RESPONSE_HANDLE(response_handle), FALSE);
  if (!response_handle->task) {
    g_set_error(error, FL_BINARY_MESSENGER_ERROR, FL_BINARY_MESSENGER_ERROR_ALREADY_RESPONDED,
                "this message has been answered already");
    return FALSE;
  }
  // The messenger argument is only type-checked; the reply finds its way through the task. A NULL
  // response is sent as zero bytes, the same as no answer at all.
  answer(static_cast<GTask*>(g_steal_pointer(&response_handle->task)),
         response ? g_bytes_ref(response) : g_bytes_new(nullptr, 0));
  return TRUE;
}

namespace {

struct Delivery {
  FlBinaryMessenger* target;  // reference
  gchar* channel;
  GBytes* message;
  GTask* task;  // reference
};

// Runs on the main loop for one queued message. The handler is looked up now rather than at send
// time, so one installed or removed in between counts.
gboolean deliverMessage(gpointer data) {
  auto* d = static_cast<Delivery*>(data);
  auto* handle = FL_BINARY_MESSENGER_RESPONSE_HANDLE(
      g_object_new(FL_TYPE_BINARY_MESSENGER_RESPONSE_HANDLE, nullptr));
  handle->task = d->task;
  ChannelHandler* h = d->target->handlers
                          ? static_cast<ChannelHandler*>(g_hash_table_lookup(d->target->handlers,
                                                                             d->channel))
                          : nullptr;
  if (h) h->handler(d->target, d->channel, d->message, handle, h->user_data);
  // Without a handler, or when the handler kept no reference, the handle answers empty.
  g_object_unref(handle);
  g_object_unref(d->target);
  g_free(d->channel);
  g_bytes_unref(d->message);
  g_free(d);
  return G_SOURCE_REMOVE;
}

}  // namespace

void fl_binary_messenger_send_on_channel(FlBinaryMessenger* messenger, const gchar* channel,
                                         GBytes* message, GCancellable* cancellable,
                                         GAsyncReadyCallback callback, gpointer user_data) {
  g_return_if_fail(FL_IS_BINARY_MESSENGER(messenger) && channel);
  GTask* task = g_task_new(messenger, cancellable, callback, user_data);
  // The failure goes through the task like a reply, so the callback still runs and finds the error
  // in the finish function.
  if (!messenger->peer) {
    g_task_return_new_error(task, FL_BINARY_MESSENGER_ERROR, FL_BINARY_MESSENGER_ERROR_PEER_GONE,
                            "nobody listens on the other side");
    g_object_unref(task);
    return;
  }
  auto* d = g_new0(Delivery, 1);
  d->target = FL_BINARY_MESSENGER(g_object_ref(messenger->peer));
  d->channel = g_strdup(channel);
  d->message = message ? g_bytes_ref(message) : g_bytes_new(nullptr, 0);
  d->task = task;
  GSource* source = g_idle_source_new();
  // Sources of equal priority run in the order they were attached, so messages sent one after
  // another from the same context arrive in that order.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, deliverMessage, d, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  g_source_unref(source);
}

// Hands the reply bytes to the caller, who must unref them. Zero bytes are a valid result. A
// cancelled cancellable surfaces here as an error; it does not stop the message from being
// delivered.
GBytes* fl_binary_messenger_send_on_channel_finish(FlBinaryMessenger* messenger,
                                                   GAsyncResult* result, GError** error) {
  g_return_val_if_fail(g_task_is_valid(result, messenger), nullptr);
  return static_cast<GBytes*>(g_task_propagate_pointer(G_TASK(result), error));
}

gpointer fl_binary_messenger_get_handler_data(FlBinaryMessenger* messenger, const gchar* channel) {
  if (!messenger->handlers) return nullptr;
  auto* h = static_cast<ChannelHandler*>(g_hash_table_lookup(messenger->handlers, channel));
  return h ? h->user_data : nullptr;
}
