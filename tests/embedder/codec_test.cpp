/*
 * Checks the standard message codec and the method codec built on it, in both directions. Sample
 * values are encoded, decoded and compared with the original; hand-written, shortened and randomly
 * altered bytes go straight to the decoder. The contract behind the checks is that a decode or
 * encode gives either a result or a GError. The same nested sample serves the round trips, the
 * truncation test and the corruption test, so a kind of value added to it is covered by all of
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tolvek_embedder/fl_codec.h"

namespace {

// Owns one reference to an FlValue. The constructor takes over the caller's reference without
// adding one, so it suits values fresh from fl_value_new_*; copying adds a reference, and each
// copy releases its own.
struct ValueRef {
  FlValue* v;
  explicit ValueRef(FlValue* value) : v(value) {}
  ValueRef(const ValueRef& o) : v(fl_value_ref(o.v)) {}
  ~ValueRef() { fl_value_unref(v); }
};

// A map of four pairs that mixes text outside ASCII, a list with null, bool, float and bytes, and
// a key that is not a string. The _take calls hand each child's reference to its container, so
// only the map itself is left to release.
ValueRef nested() {
  FlValue* map = fl_value_new_map();
  fl_value_set_string_take(map, "id", fl_value_new_int(42));
  fl_value_set_string_take(map, "name", fl_value_new_string("vídeo ✓"));
  FlValue* list = fl_value_new_list();
  fl_value_append_take(list, fl_value_new_null());
  fl_value_append_take(list, fl_value_new_bool(TRUE));
  fl_value_append_take(list, fl_value_new_float(-0.5));
  const uint8_t bytes[] = {0, 255, 7};
  fl_value_append_take(list, fl_value_new_uint8_list(bytes, 3));
  fl_value_set_string_take(map, "items", list);
  // Maps may have keys of any kind, so this pair goes through fl_value_set_take and not the
  // string-key shortcut.
  fl_value_set_take(map, fl_value_new_int(7), fl_value_new_string("integer key"));
  return ValueRef(map);
}

// One or more samples of each kind, chosen at the edges: empty string, empty containers and the
// limits of the integer types. G_MAXINT32 + 1, or 2147483648, is the first positive integer that
// needs the 8-byte form.
std::vector<ValueRef> everyKind() {
  const int32_t i32[] = {G_MININT32, -1, 0, G_MAXINT32};
  const int64_t i64[] = {G_MININT64, 0, G_MAXINT64};
  const double f64[] = {-1.5, 0.0, std::numeric_limits<double>::infinity()};
  const uint8_t u8[] = {1, 2, 3, 0, 255};
  // The elements of a braced list are copied into the vector, which is why ValueRef needs its
  // counting copy constructor.
  return {
      ValueRef(fl_value_new_null()),
      ValueRef(fl_value_new_bool(TRUE)),
      ValueRef(fl_value_new_bool(FALSE)),
      ValueRef(fl_value_new_int(0)),
      ValueRef(fl_value_new_int(G_MAXINT32)),
      ValueRef(fl_value_new_int(G_MININT32)),
      ValueRef(fl_value_new_int(int64_t(G_MAXINT32) + 1)),
      ValueRef(fl_value_new_int(G_MININT64)),
      ValueRef(fl_value_new_float(3.25)),
      ValueRef(fl_value_new_float(-0.0)),
      ValueRef(fl_value_new_float(1e300)),
      ValueRef(fl_value_new_string("")),
      ValueRef(fl_value_new_string("olá, mundo")),
      ValueRef(fl_value_new_uint8_list(u8, 5)),
      ValueRef(fl_value_new_uint8_list(nullptr, 0)),
      ValueRef(fl_value_new_int32_list(i32, 4)),
      ValueRef(fl_value_new_int64_list(i64, 3)),
      ValueRef(fl_value_new_float_list(f64, 3)),
      ValueRef(fl_value_new_list()),
      ValueRef(fl_value_new_map()),
      nested(),
  };
}

// Reports a failure with EXPECT because ASSERT can't be used in a function that returns a value;
// the caller then gets null. The returned bytes belong to the caller.
GBytes* encode(FlValue* v) {
  g_autoptr(GError) error = nullptr;
  GBytes* bytes = fl_standard_message_codec_encode(v, &error);
  EXPECT_NE(bytes, nullptr) << (error ? error->message : "");
  return bytes;
}

// g_bytes_new copies the data, so the result outlives the vector passed in, and an empty vector
// gives an empty message.
GBytes* bytesOf(std::vector<uint8_t> data) { return g_bytes_new(data.data(), data.size()); }

}  // namespace

TEST(StandardCodec, EveryValueKindRoundTrips) {
  for (const ValueRef& value : everyKind()) {
    g_autoptr(GBytes) bytes = encode(value.v);
    g_autoptr(GError) error = nullptr;
    g_autoptr(FlValue) back = fl_standard_message_codec_decode(bytes, &error);
    // ASSERT here, as the comparisons below need a value. The message is read only if the
    // assertion fails, that is, when an error is expected to be set.
    ASSERT_NE(back, nullptr) << error->message;
    EXPECT_TRUE(fl_value_equal(value.v, back)) << "kind " << fl_value_get_type(value.v);
    // Compared as well as equality, so a value that came back as another kind is caught by name.
    EXPECT_EQ(fl_value_get_type(back), fl_value_get_type(value.v));
  }
}

TEST(StandardCodec, IntegersAreNeverConfusedWithFloatsAndKeepTheirWidth) {
  g_autoptr(FlValue) big = fl_value_new_int(int64_t(1) << 40);
  g_autoptr(GBytes) bytes = encode(big);
  EXPECT_EQ(g_bytes_get_size(bytes), 9u);  // tag + 8 bytes
  g_autoptr(FlValue) small = fl_value_new_int(5);
  g_autoptr(GBytes) smallBytes = encode(small);
  // 5 fits in 32 bits, so it takes the tag and four bytes; 1 << 40 above takes the tag and eight.
  EXPECT_EQ(g_bytes_get_size(smallBytes), 5u);
  g_autoptr(FlValue) back = fl_standard_message_codec_decode(smallBytes, nullptr);
  EXPECT_EQ(fl_value_get_type(back), FL_VALUE_TYPE_INT);
  g_autoptr(FlValue) one = fl_value_new_float(1.0);
  EXPECT_FALSE(fl_value_equal(one, back));
}

TEST(StandardCodec, StringsThatAreNotTextAreRefusedWhenEncoding) {
  // The first string has a zero byte inside it, the second follows 0xc3, which opens a two-byte
  // UTF-8 sequence, with 0x28, which cannot continue one. Lengths are given because a C string
  // would end at the zero, after one byte.
  for (const auto& [bytes, length] : {std::pair{"a\0b", 3}, std::pair{"\xc3\x28", 2}}) {
    g_autoptr(FlValue) list = fl_value_new_list();
    // Placed inside a list, so the refusal has to travel up from an element and fail the whole
    // message.
    fl_value_append_take(list, fl_value_new_string_sized(bytes, length));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) encoded = fl_standard_message_codec_encode(list, &error);
    EXPECT_EQ(encoded, nullptr);
    EXPECT_NE(error, nullptr);
  }
}

TEST(StandardCodec, EveryTruncationOfAMessageIsAnError) {
  ValueRef value = nested();
  g_autoptr(GBytes) full = encode(value.v);
  gsize size = 0;
  const auto* data = static_cast<const uint8_t*>(g_bytes_get_data(full, &size));
  // Runs from the empty message to the one that lacks its last byte. The outer map states its
  // number of pairs at the front, so whatever the cut, something promised is missing; the full
  // size is left out because it decodes.
  for (gsize cut = 0; cut < size; ++cut) {
    g_autoptr(GBytes) part = g_bytes_new(data, cut);
    g_autoptr(GError) error = nullptr;
    g_autoptr(FlValue) v = fl_standard_message_codec_decode(part, &error);
    EXPECT_EQ(v, nullptr) << "prefix of " << cut << " bytes decoded";
    EXPECT_NE(error, nullptr);
  }
}

TEST(StandardCodec, MalformedMessagesAreErrors) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The loop overwrites every second byte, so the 200 bytes become 100 pairs of 11 and 1, each
  // opening a list with one element inside the previous one.
  std::vector<uint8_t> deep(200, 11);  // lists of one list, deeper than allowed
  for (size_t k = 0; k < deep.size(); k += 2) deep[k + 1] = 1;
  // Several rows claim far more data than they carry, so a size must be checked against what is
  // left before memory is set aside for it. The billion of the map row is written seven bits to a
  // byte, lowest first, with the high bit set on all but the last byte: 0x80 0x94 0xeb 0xdc 0x03
  // gives 1000000000.
  const Case cases[] = {
      {"unknown tag", {99}},
      {"trailing byte", {0, 0}},
      {"string longer than the message", {6, 0x80, 0x80, 0x80, 0x01, 'a'}},
      {"size that never ends", {6, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"invalid UTF-8", {6, 2, 0xc3, 0x28}},
      {"int32 list claiming more than there is", {8, 0xff, 0xff, 0x03, 0, 0, 0, 0}},
      {"map claiming a billion pairs", {12, 0x80, 0x94, 0xeb, 0xdc, 0x03, 0, 0}},
      {"nesting too deep", deep},
  };
  for (const Case& c : cases) {
    g_autoptr(GBytes) bytes = bytesOf(c.bytes);
    g_autoptr(GError) error = nullptr;
    g_autoptr(FlValue) v = fl_standard_message_codec_decode(bytes, &error);
    EXPECT_EQ(v, nullptr) << c.what;
    // The label in each row tells which message failed, since all rows share these two checks.
    EXPECT_NE(error, nullptr) << c.what;
  }
}

TEST(StandardCodec, RandomCorruptionIsDecodedOrRefusedWithoutCrashing) {
  ValueRef value = nested();
  g_autoptr(GBytes) full = encode(value.v);
  gsize size = 0;
  const auto* data = static_cast<const uint8_t*>(g_bytes_get_data(full, &size));
  // A fixed seed gives the same sequence in every run, so a failing round can be repeated.
  std::mt19937 random(1234);
  int refused = 0;
  for (int round = 0; round < 2000; ++round) {
    // Starts from the intact message in each round, so damage does not pile up.
    std::vector<uint8_t> bytes(data, data + size);
    // Rounds 0, 1 and 2 overwrite one, two and three bytes, then the cycle repeats. A write may
    // hit the same place twice or put back the value that was there, so some messages may still be
    // intact and decode.
    for (int flips = 1 + round % 3; flips > 0; --flips)
      bytes[random() % bytes.size()] = uint8_t(random());
    g_autoptr(GBytes) message = bytesOf(bytes);
    g_autoptr(GError) error = nullptr;
    g_autoptr(FlValue) v = fl_standard_message_codec_decode(message, &error);
    // Exactly one of value and error is set: a value with an error, or neither, fails.
    EXPECT_TRUE((v == nullptr) == (error != nullptr));
    if (!v) ++refused;
  }
  // Shows that the damage reached the decoder's refusals at all; the check inside the loop would
  // also hold if every round decoded.
  EXPECT_GT(refused, 0);
}

TEST(MethodCodec, CallsAndEnvelopesRoundTrip) {
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  FlMethodCodec* c = FL_METHOD_CODEC(codec);
  ValueRef args = nested();
  g_autoptr(GBytes) call = fl_method_codec_encode_method_call(c, "seek", args.v, nullptr);
  g_autofree gchar* name = nullptr;
  g_autoptr(FlValue) decodedArgs = nullptr;
  // The name and the arguments come back through the two pointers as the caller's property, which
  // the auto-release declarations above free even if the assertion leaves the test.
  ASSERT_TRUE(fl_method_codec_decode_method_call(c, call, &name, &decodedArgs, nullptr));
  EXPECT_STREQ(name, "seek");
  EXPECT_TRUE(fl_value_equal(decodedArgs, args.v));

  g_autoptr(GBytes) success = fl_method_codec_encode_success_envelope(c, args.v, nullptr);
  g_autoptr(FlMethodResponse) ok = fl_method_codec_decode_response(c, success, nullptr);
  ASSERT_EQ(fl_method_response_get_kind(ok), FL_METHOD_RESPONSE_KIND_SUCCESS);
  EXPECT_TRUE(fl_value_equal(fl_method_success_response_get_result(ok), args.v));

  g_autoptr(FlValue) details = fl_value_new_int(3);
  g_autoptr(GBytes) failure =
      fl_method_codec_encode_error_envelope(c, "bad_args", "uri", details, nullptr);
  g_autoptr(FlMethodResponse) err = fl_method_codec_decode_response(c, failure, nullptr);
  ASSERT_EQ(fl_method_response_get_kind(err), FL_METHOD_RESPONSE_KIND_ERROR);
  EXPECT_STREQ(fl_method_error_response_get_code(err), "bad_args");
  EXPECT_STREQ(fl_method_error_response_get_message(err), "uri");
  EXPECT_TRUE(fl_value_equal(fl_method_error_response_get_details(err), details));

  // A missing message and missing details have to come back as null pointers, not as an empty
  // string or a null FlValue.
  g_autoptr(GBytes) bare = fl_method_codec_encode_error_envelope(c, "x", nullptr, nullptr, nullptr);
  g_autoptr(FlMethodResponse) bareErr = fl_method_codec_decode_response(c, bare, nullptr);
  EXPECT_EQ(fl_method_error_response_get_message(bareErr), nullptr);
  EXPECT_EQ(fl_method_error_response_get_details(bareErr), nullptr);

  // An empty reply is not malformed: it stands for a method nobody implements, which is how the
  // caller of an unknown method learns of it.
  g_autoptr(GBytes) empty = g_bytes_new(nullptr, 0);
  g_autoptr(FlMethodResponse) missing = fl_method_codec_decode_response(c, empty, nullptr);
  EXPECT_EQ(fl_method_response_get_kind(missing), FL_METHOD_RESPONSE_KIND_NOT_IMPLEMENTED);
  g_autoptr(GError) error = nullptr;
  // Asking such a response for its result gives null and an error of its own code, so callers can
  // tell it from an error the method sent.
  EXPECT_EQ(fl_method_response_get_result(missing, &error), nullptr);
  EXPECT_TRUE(g_error_matches(error, FL_METHOD_RESPONSE_ERROR, FL_METHOD_RESPONSE_ERROR_NOT_IMPLEMENTED));
}

TEST(MethodCodec, MalformedCallsAndRepliesAreErrors) {
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  FlMethodCodec* c = FL_METHOD_CODEC(codec);
  // A call is a name followed by one value for the arguments, with nothing after it. The third row
  // stops after a complete name: even a call without arguments has to carry a null value.
  const std::vector<std::vector<uint8_t>> calls = {
      {},                         // nothing
      {3, 1, 0, 0, 0, 0},         // name is an integer
      {6, 4, 's', 'e', 'e', 'k'}, // arguments missing
      {6, 1, 'a', 0, 0},          // trailing byte
  };
  for (const auto& bytes : calls) {
    g_autoptr(GBytes) message = bytesOf(bytes);
    gchar* name = nullptr;
    FlValue* args = nullptr;
    g_autoptr(GError) error = nullptr;
    EXPECT_FALSE(fl_method_codec_decode_method_call(c, message, &name, &args, &error));
    EXPECT_NE(error, nullptr);
    // A refused call hands out no name, so the caller has nothing to free.
    EXPECT_EQ(name, nullptr);
  }
  // The first byte says which envelope follows, 0 for success and 1 for error. A lone 0 is an
  // error because its value is missing, unlike the empty reply above, which means "not
  // implemented".
  const std::vector<std::vector<uint8_t>> replies = {
      {2},                 // unknown envelope
      {0},                 // success without a value
      {1, 6, 1, 'x'},      // error without message and details
      {1, 3, 0, 0, 0, 0, 0, 0},  // error code that is not a string
  };
  for (const auto& bytes : replies) {
    g_autoptr(GBytes) message = bytesOf(bytes);
    g_autoptr(GError) error = nullptr;
    g_autoptr(FlMethodResponse) r = fl_method_codec_decode_response(c, message, &error);
    EXPECT_EQ(r, nullptr);
    EXPECT_NE(error, nullptr);
  }
}
