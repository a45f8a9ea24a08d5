/*
 * Wraps a Flutter method channel so that calls to the other side can be awaited and calls from it
 * reach a C++ handler. An outgoing call hands a heap copy of a Completion to the GLib callback,
 * which turns the response into a value or an exception and so resumes the waiting coroutine.
 * Incoming calls run the handler at once and are answered from the Reply it returns. The channel
 * owns the installed handler and frees it through deleteHandler.
 */
#include "tolvek_embedder/client/channel.h"

namespace tolvek::embed {

namespace {

// Takes over the Completion allocated in invoke, so it is freed on every path out.
void onInvokeDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Completion<Value>> done(static_cast<Completion<Value>*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(FlMethodResponse) response =
      fl_method_channel_invoke_method_finish(FL_METHOD_CHANNEL(source), result, &error);
  if (!response) {
    // A null response means the call itself failed, and then GLib has set the error that is read
    // here.
    done->setError(std::make_exception_ptr(std::runtime_error(error->message)));
    return;
  }
  switch (fl_method_response_get_kind(response)) {
    case FL_METHOD_RESPONSE_KIND_SUCCESS:
      done->setValue(Value::borrow(fl_method_success_response_get_result(response)));
      return;
    case FL_METHOD_RESPONSE_KIND_ERROR: {
      const char* message = fl_method_error_response_get_message(response);
      // The message may be null, which a std::string cannot be built from, so it becomes an empty
      // one.
      done->setError(std::make_exception_ptr(
          MethodError(fl_method_error_response_get_code(response), message ? message : "",
                      Value::borrow(fl_method_error_response_get_details(response)))));
      return;
    }
    case FL_METHOD_RESPONSE_KIND_NOT_IMPLEMENTED:
      done->setError(std::make_exception_ptr(MethodNotImplemented("call")));
      return;
  }
}

void onIncomingCall(FlMethodChannel*, FlMethodCall* call, gpointer data) {
  auto* handler = static_cast<MethodChannel::Handler*>(data);
  std::string method = fl_method_call_get_name(call);
  MethodChannel::Reply reply =
      (*handler)(method, Value::borrow(fl_method_call_get_args(call)));
  // notImplemented wins over an error code, and an error counts only when its code is not empty;
  // otherwise the call is answered as a success with the result.
  if (reply.notImplemented) {
    fl_method_call_respond_not_implemented(call, nullptr);
  } else if (!reply.errorCode.empty()) {
    fl_method_call_respond_error(call, reply.errorCode.c_str(), reply.errorMessage.c_str(),
                                 nullptr, nullptr);
  } else {
    fl_method_call_respond_success(call, reply.result.get(), nullptr);
  }
}

void deleteHandler(gpointer data) { delete static_cast<MethodChannel::Handler*>(data); }

}  // namespace

MethodChannel::MethodChannel(FlBinaryMessenger* messenger, const std::string& name)
    : name_(name) {
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  channel_ = fl_method_channel_new(messenger, name.c_str(), FL_METHOD_CODEC(codec));
}

MethodChannel::~MethodChannel() {
  // A reply still on its way keeps the channel object alive; it must not call into us.
  fl_method_channel_set_method_call_handler(channel_, nullptr, nullptr, nullptr);
  g_object_unref(channel_);
}

Task<Value> MethodChannel::invoke(const std::string& method, Value args) {
  Completion<Value> done;
  // The callback completes the heap copy, which shares its state with the local one awaited below.
  fl_method_channel_invoke_method(channel_, method.c_str(), args.get(), nullptr, onInvokeDone,
                                  new Completion<Value>(done));
  Value result = co_await done;
  co_return result;
}

void MethodChannel::send(const std::string& method, Value args) {
  // With no callback, the result and any error are dropped.
  fl_method_channel_invoke_method(channel_, method.c_str(), args.get(), nullptr, nullptr, nullptr);
}

void MethodChannel::onCall(Handler handler) {
  if (!handler) {
    fl_method_channel_set_method_call_handler(channel_, nullptr, nullptr, nullptr);
    return;
  }
  // The new handler replaces the earlier one, and deleteHandler runs when the channel lets go of
  // it.
  fl_method_channel_set_method_call_handler(channel_, onIncomingCall,
                                            new Handler(std::move(handler)), deleteHandler);
}

}  // namespace tolvek::embed
