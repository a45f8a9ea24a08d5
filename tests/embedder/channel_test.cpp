/*
 * Drives the application's MethodChannel against a plain FlMethodChannel, joined in one process by
 * a connected pair of messengers. A call made at either end waits until the main loop runs, so the
 * tests first check that nothing has happened yet and then turn the loop up to a limit of
 * milliseconds. The scripted platform end picks its answer by method name: a value, an error, a
 * late answer, silence or "not implemented". Answers come back through the Task of the call, as a
 * Value or as an exception. The messengers have to outlive the channels built on them, so each
 * test declares its pair first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/task.h"
#include "tolvek_embedder/client/channel.h"

using tolvek::runMainLoopUntil;
using tolvek::runUntilComplete;
using tolvek::Task;
using tolvek::embed::MethodChannel;
using tolvek::embed::MethodError;
using tolvek::embed::MethodNotImplemented;
using tolvek::embed::Value;

namespace {

// Both ends arrive with one reference each, which the destructor gives back. Locals are destroyed
// in reverse order, so a Pair declared first goes after the channels that use it. Don't copy one:
// the copy would release both ends a second time.
struct Pair {
  FlBinaryMessenger* platform = nullptr;
  FlBinaryMessenger* app = nullptr;
  Pair() { fl_binary_messenger_new_pair(&platform, &app); }
  ~Pair() {
    g_object_unref(platform);
    g_object_unref(app);
  }
};

// The far end of a channel, with a handler whose answer depends on the method name. The handler
// receives this as a bare pointer, so the object has to stay at one address while its channel can
// still deliver calls.
struct PlatformSide {
  FlMethodChannel* channel;
  std::vector<std::string> calls;
  // The "later" call, held with a reference of its own until the test answers it; null until that
  // call has been delivered.
  FlMethodCall* kept = nullptr;

  PlatformSide(FlBinaryMessenger* messenger, const char* name) {
    g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
    channel = fl_method_channel_new(messenger, name, FL_METHOD_CODEC(codec));
    fl_method_channel_set_method_call_handler(channel, onCall, this, nullptr);
  }
  ~PlatformSide() {
    g_clear_object(&kept);
    g_object_unref(channel);
  }

  // The name is recorded before any answer is chosen, so calls also lists methods that fail or get
  // no reply.
  static void onCall(FlMethodChannel*, FlMethodCall* call, gpointer data) {
    auto* self = static_cast<PlatformSide*>(data);
    std::string name = fl_method_call_get_name(call);
    self->calls.push_back(name);
    if (name == "echo") {
      fl_method_call_respond_success(call, fl_method_call_get_args(call), nullptr);
    } else if (name == "fail") {
      // The code and the message come out at the caller as MethodError's code and message; the two
      // nulls are the details and the error slot.
      fl_method_call_respond_error(call, "bad_args", "uri", nullptr, nullptr);
    } else if (name == "later") {
      // Without this reference the call would end with the handler, as "forget" does, and there
      // would be nothing left to answer.
      self->kept = FL_METHOD_CALL(g_object_ref(call));
    } else if (name == "forget") {
      // no answer at all
    } else {
      fl_method_call_respond_not_implemented(call, nullptr);
    }
  }
};

// Runs the task to its end and hands whatever it throws to check as an exception_ptr, so each
// caller can rethrow it and sort it by type. A task that ends normally counts as a failure.
template <typename Fn>
void expectThrows(Task<Value> task, Fn check) {
  try {
    runUntilComplete(task, 5000);
    ADD_FAILURE() << "no exception";
  } catch (...) {
    check(std::current_exception());
  }
}

}  // namespace

TEST(MethodChannel, CallCrossesTheMessengerAndTheReplyComesBackLater) {
  Pair pair;
  PlatformSide platform(pair.platform, "zentor/test");
  MethodChannel app(pair.app, "zentor/test");
  // 1LL << 40 does not fit in 32 bits, so the number comes back whole only if both directions
  // carry 64-bit integers.
  Value args = Value::map({{"uri", Value::string("file:///tmp/a.webm")}, {"n", Value::integer(1LL << 40)}});
  Task<Value> echo = app.invoke("echo", args);
  // Delivery never happens inside the sending call.
  EXPECT_TRUE(platform.calls.empty());
  EXPECT_FALSE(echo.done());
  // The loop has two deliveries to make here, the call to the platform and the reply back to the
  // task.
  Value result = runUntilComplete(echo, 5000);
  EXPECT_EQ(result, args);
  EXPECT_EQ(result["n"].asInt(), 1LL << 40);
  EXPECT_EQ(platform.calls, std::vector<std::string>{"echo"});
}

TEST(MethodChannel, ErrorsAndMissingMethodsReachTheCallerAsExceptions) {
  Pair pair;
  PlatformSide platform(pair.platform, "zentor/test");
  MethodChannel app(pair.app, "zentor/test");
  // Same messenger, but a channel name for which the platform end has set no handler.
  MethodChannel nobody(pair.app, "zentor/nobody");
  expectThrows(app.invoke("fail"), [](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const MethodError& error) {
      EXPECT_EQ(error.code, "bad_args");
      EXPECT_EQ(error.message, "uri");
    } catch (...) {
      ADD_FAILURE() << "not a MethodError";
    }
  });
  // The two calls fail by different routes: app's reaches onCall and falls to its last branch,
  // while nobody's finds no handler under its name. The caller has to see the same exception for
  // both.
  for (auto* channel : {&app, &nobody}) {
    expectThrows(channel->invoke("unknown"), [](std::exception_ptr e) {
      try {
        std::rethrow_exception(e);
      } catch (const MethodNotImplemented&) {
      } catch (...) {
        ADD_FAILURE() << "not MethodNotImplemented";
      }
    });
  }
}

TEST(MethodChannel, AnswerKeptForLaterStillArrivesAndADroppedCallIsNotLeftHanging) {
  Pair pair;
  PlatformSide platform(pair.platform, "zentor/test");
  MethodChannel app(pair.app, "zentor/test");
  Task<Value> later = app.invoke("later");
  // kept is set inside the handler, so waiting for it proves that the call was delivered while its
  // answer is still open.
  runMainLoopUntil([&] { return platform.kept != nullptr; }, 5000);
  EXPECT_FALSE(later.done());
  g_autoptr(FlValue) answer = fl_value_new_string("done");
  fl_method_call_respond_success(platform.kept, answer, nullptr);
  // A second answer to the same call is refused.
  g_autoptr(GError) error = nullptr;
  EXPECT_FALSE(fl_method_call_respond_success(platform.kept, answer, &error));
  // The caller gets the value of the first answer; the refused second one changes nothing.
  EXPECT_EQ(runUntilComplete(later, 5000).asString(), "done");

  // The handler neither answers nor keeps this call, and the caller must still get an ending
  // instead of waiting for a reply.
  expectThrows(app.invoke("forget"), [](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const MethodNotImplemented&) {
    } catch (...) {
      ADD_FAILURE();
    }
  });
}

TEST(MethodChannel, CallsFromThePlatformReachTheApplicationHandler) {
  Pair pair;
  PlatformSide platform(pair.platform, "zentor/test");
  MethodChannel app(pair.app, "zentor/test");
  std::vector<std::string> events;
  app.onCall([&](const std::string& method, const Value& args) {
    // If asString finds no string the entry reads "event:?", so a damaged payload shows up in the
    // comparison below.
    events.push_back(method + ":" + args["event"].asString().value_or("?"));
    return MethodChannel::Reply{};
  });
  for (const char* name : {"initialized", "playing"}) {
    g_autoptr(FlValue) map = fl_value_new_map();
    fl_value_set_string_take(map, "event", fl_value_new_string(name));
    // No callback is passed because no reply is awaited. The test drops its own reference to map
    // at the end of each turn, before the main loop delivers the call.
    fl_method_channel_invoke_method(platform.channel, "event", map, nullptr, nullptr, nullptr);
  }
  EXPECT_TRUE(events.empty());
  runMainLoopUntil([&] { return events.size() == 2; }, 5000);
  // Besides arrival this checks order: the two calls are handled in the order they were sent.
  EXPECT_EQ(events, (std::vector<std::string>{"event:initialized", "event:playing"}));
}

TEST(MethodChannel, UnreadableCallIsAnsweredWithAnError) {
  Pair pair;
  PlatformSide platform(pair.platform, "zentor/test");
  // A string (6) that claims nine bytes and brings one, so not even the method name can be read.
  const uint8_t junk[] = {6, 9, 'x'};
  g_autoptr(GBytes) message = g_bytes_new(junk, sizeof junk);
  GBytes* reply = nullptr;
  // Sent through the bare messenger, since a method channel would encode a well-formed call. The
  // callback writes into the local reply, so the loop below has to run before this function
  // returns; the bytes it stores are released at the end.
  fl_binary_messenger_send_on_channel(
      pair.app, "zentor/test", message, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        *static_cast<GBytes**>(data) =
            fl_binary_messenger_send_on_channel_finish(FL_BINARY_MESSENGER(source), result, nullptr);
      },
      &reply);
  runMainLoopUntil([&] { return reply != nullptr; }, 5000);
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  g_autoptr(FlMethodResponse) response =
      fl_method_codec_decode_response(FL_METHOD_CODEC(codec), reply, nullptr);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(fl_method_response_get_kind(response), FL_METHOD_RESPONSE_KIND_ERROR);
  // The call was answered before it got as far as the handler.
  EXPECT_TRUE(platform.calls.empty());
  g_bytes_unref(reply);
}

TEST(MethodChannel, ReplacedChannelGoingAwayLeavesTheNewerHandlerInPlace) {
  Pair pair;
  PlatformSide platform(pair.platform, "zentor/test");
  std::vector<std::string> got;
  // Held by pointer so that it can be destroyed in the middle of the test, after second has taken
  // over the same name.
  auto first = std::make_unique<MethodChannel>(pair.app, "zentor/test");
  first->onCall([&](const std::string&, const Value&) {
    got.push_back("first");
    return MethodChannel::Reply{};
  });
  MethodChannel second(pair.app, "zentor/test");
  second.onCall([&](const std::string&, const Value&) {
    got.push_back("second");
    return MethodChannel::Reply{};
  });
  // If the destructor cleared the handler by channel name alone, it would remove second's, and the
  // event below would reach nobody.
  first.reset();
  fl_method_channel_invoke_method(platform.channel, "event", nullptr, nullptr, nullptr, nullptr);
  runMainLoopUntil([&] { return !got.empty(); }, 5000);
  EXPECT_EQ(got, std::vector<std::string>{"second"});
}
