// FlBinaryMessenger: one side of the byte pipe between the application and the plug-ins.
//
// The engine owns two messengers, the platform side (plug-ins) and the application side, each
// the peer of the other. A message sent on one side reaches the handler that the other side
// installed for the channel; the handler answers through its response handle. Messages and
// replies are always delivered from the main loop, never from inside the sending call. A
// message to a channel without a handler gets an empty reply, which the method codec reads
// as "not implemented"; so does a response handle dropped without an answer.
//
// Thread rule: a messenger belongs to the main thread. Every function here, and the response
// handles, must be called on the thread that runs the default main context; handlers and reply
// callbacks run there too. Work done on another thread hands its result back to the main loop
// (an idle source on the default main context, a GTask's callback) before it sends or answers
// anything.
#pragma once

#include <gio/gio.h>

G_BEGIN_DECLS

#define FL_TYPE_BINARY_MESSENGER_RESPONSE_HANDLE fl_binary_messenger_response_handle_get_type()
G_DECLARE_FINAL_TYPE(FlBinaryMessengerResponseHandle, fl_binary_messenger_response_handle, FL,
                     BINARY_MESSENGER_RESPONSE_HANDLE, GObject)

#define FL_TYPE_BINARY_MESSENGER fl_binary_messenger_get_type()
G_DECLARE_FINAL_TYPE(FlBinaryMessenger, fl_binary_messenger, FL, BINARY_MESSENGER, GObject)

#define FL_BINARY_MESSENGER_ERROR fl_binary_messenger_error_quark()
typedef enum {
  FL_BINARY_MESSENGER_ERROR_ALREADY_RESPONDED,
  FL_BINARY_MESSENGER_ERROR_PEER_GONE,
} FlBinaryMessengerError;
GQuark fl_binary_messenger_error_quark(void);

typedef void (*FlBinaryMessengerMessageHandler)(FlBinaryMessenger* messenger,
                                                const gchar* channel, GBytes* message,
                                                FlBinaryMessengerResponseHandle* response_handle,
                                                gpointer user_data);

// A connected pair: messages sent on one arrive at the other.
void fl_binary_messenger_new_pair(FlBinaryMessenger** platform_side, FlBinaryMessenger** app_side);

// Installs (or with a NULL handler removes) the handler of channel. The previous user data is
// destroyed with its destroy notify.
void fl_binary_messenger_set_message_handler_on_channel(FlBinaryMessenger* messenger,
                                                        const gchar* channel,
                                                        FlBinaryMessengerMessageHandler handler,
                                                        gpointer user_data,
                                                        GDestroyNotify destroy_notify);
gboolean fl_binary_messenger_send_response(FlBinaryMessenger* messenger,
                                           FlBinaryMessengerResponseHandle* response_handle,
                                           GBytes* response, GError** error);
// Sends message to the peer; callback (may be NULL) receives the reply.
void fl_binary_messenger_send_on_channel(FlBinaryMessenger* messenger, const gchar* channel,
                                         GBytes* message, GCancellable* cancellable,
                                         GAsyncReadyCallback callback, gpointer user_data);
GBytes* fl_binary_messenger_send_on_channel_finish(FlBinaryMessenger* messenger,
                                                   GAsyncResult* result, GError** error);

G_END_DECLS
