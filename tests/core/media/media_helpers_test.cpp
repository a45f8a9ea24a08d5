/*
 * Checks the pure helpers behind media handling: reading picture sizes from header bytes, choosing
 * a file extension, naming cache keys and building message content. The byte builders at the top
 * assemble minimal headers, and the tests then cut, alter or extend them to find the exact limits.
 * Nothing here needs a server, a main loop or files on disk. Message content is compared as text,
 * so the order of its members is part of what is checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/store/app_dirs.h"
#include "base/json.h"
#include "core/media/media_helpers.h"

using namespace tolvek;

namespace {

// Takes ints because values such as 0xFF do not fit a signed char and would be refused in a braced
// list of chars.
std::string mediaBytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Builds the shortest header accepted as a PNG, 25 bytes. Width sits in bytes 16 to 19 and height
// in 20 to 23, highest byte first: 1920 is written as 00 00 07 80.
std::string pngHeader(uint32_t w, uint32_t h, char first = '\x89') {
  std::string s = mediaBytes({0, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'});
  s[0] = first;
  for (uint32_t v : {w, h})
    for (int shift : {24, 16, 8, 0}) s.push_back(static_cast<char>((v >> shift) & 0xFF));
  s.push_back(8);  // bit depth: byte 24
  return s;
}

// APP0 (JFIF), a Huffman table segment (0xC4, not a frame), then SOF0 of 640 x 480.
std::string jpegWithSofAfterOtherSegments() {
  std::string s = mediaBytes({0xFF, 0xD8});
  // A segment length counts its own two bytes but not the marker: 0x10 is 16, so 18 bytes in all
  // are skipped.
  s += mediaBytes({0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  s += mediaBytes({0xFF, 0xC4, 0x00, 0x05, 0x00, 0x01, 0x02});
  // The frame stores height before width: 0x01E0 is 480 and 0x0280 is 640. Swapping the pairs
  // would turn the picture on its side.
  s += mediaBytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  return s;
}

TEST(MediaHelpers, ImageDimensionsReadsPngGifAndJpeg) {
  EXPECT_EQ(imageDimensions(pngHeader(1920, 1080)), (ImageSize{1920, 1080}));
  // Byte 0 is not tested: only bytes 1 to 3 mark a PNG.
  EXPECT_EQ(imageDimensions(pngHeader(7, 9, 'X')), (ImageSize{7, 9}));
  // Widths above 2^31 stay positive.
  EXPECT_EQ(imageDimensions(pngHeader(0x80000001u, 2)), (ImageSize{0x80000001LL, 2}));
  // GIF sizes are stored lowest byte first: 2C 01 is 300 and C8 00 is 200.
  EXPECT_EQ(imageDimensions(mediaBytes({'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0xC8, 0x00, 0})),
            (ImageSize{300, 200}));
  EXPECT_EQ(imageDimensions(jpegWithSofAfterOtherSegments()), (ImageSize{640, 480}));
  // A progressive frame (0xC2) counts too.
  std::string progressive = jpegWithSofAfterOtherSegments();
  // The frame segment is the last 19 bytes, so 18 from the end is its marker code, just after the
  // 0xFF.
  progressive[progressive.size() - 18] = static_cast<char>(0xC2);
  EXPECT_EQ(imageDimensions(progressive), (ImageSize{640, 480}));
}

TEST(MediaHelpers, ImageDimensionsRejectsTruncatedAndUnknownHeaders) {
  std::string png = pngHeader(10, 10);
  // 24 bytes already contain both sides, yet the reader asks for the 25th as well. The GIF below
  // is likewise one byte short, with 10 of the 11 needed.
  EXPECT_EQ(imageDimensions(png.substr(0, 24)), std::nullopt);
  EXPECT_EQ(imageDimensions(mediaBytes({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0})), std::nullopt);
  // The frame starts at byte 27 and the last byte of its width is byte 35. The loop below tries
  // lengths 0 to 35, so each cut lacks at least that byte.
  std::string jpeg = jpegWithSofAfterOtherSegments();
  // Only the Huffman segment: no frame, no size.
  std::string onlyDht = mediaBytes({0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x05, 0, 1, 2, 0, 0, 0});
  EXPECT_EQ(imageDimensions(onlyDht), std::nullopt);
  // Cut in the middle of the frame header, and at every earlier length: never a size, never a crash.
  for (size_t n = 0; n < jpeg.size() - 10; ++n) EXPECT_EQ(imageDimensions(jpeg.substr(0, n)), std::nullopt) << n;
  // A segment length that jumps past the end.
  EXPECT_EQ(imageDimensions(mediaBytes({0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0})), std::nullopt);
  // Zero-length segments still advance.
  EXPECT_EQ(imageDimensions(mediaBytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0xFF, 0xE1, 0, 0, 0, 0, 0, 0, 0})),
            std::nullopt);
  std::string webp = "RIFF\x10\0\0\0WEBPVP8 ";
  EXPECT_EQ(imageDimensions(webp), std::nullopt);
  EXPECT_EQ(imageDimensions(""), std::nullopt);
}

// Each format needs a minimum length besides its marks: 9 bytes for PNG, 4 for JPEG, 7 for GIF and
// 13 for WEBP. The pairs of cases sit on both sides of these limits. Explicit lengths keep the
// zero bytes inside the strings.
TEST(MediaHelpers, SniffExtensionTestsInOrder) {
  struct Case {
    std::string bytes;
    const char* ext;
  } cases[] = {
      {pngHeader(1, 1), "png"},
      {std::string("xPNGxxxxx"), "png"},
      {std::string("xPNGxxxx"), "bin"},  // 8 bytes: too short for the PNG test
      {mediaBytes({0xFF, 0xD8, 0xFF, 0xE0}), "jpg"},
      {mediaBytes({0xFF, 0xD8, 0xFF}), "bin"},
      {std::string("GIF89a\0", 7), "gif"},
      {std::string("GIF89a"), "bin"},
      {std::string("RIFF\x10\0\0\0WEBPV", 13), "webp"},
      {std::string("RIFF\x10\0\0\0WEBP", 12), "bin"},
      // PNG wins over GIF and WEBP when both would match.
      {std::string("GPNGxxxxWEBPx"), "png"},
      {std::string("hello world, plain text"), "bin"},
      {std::string(), "bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(sniffExtension(c.bytes), c.ext) << c.bytes.size();
}

TEST(MediaHelpers, MediaKeysNameThumbnailsAndPrimedCopies) {
  const std::string url = "mxc://srv/abc";
  const std::string hash = fnv64Hex(url);
  EXPECT_EQ(mediaKey(url), hash);
  // The suffix keeps variants of one picture apart: "_t" for cropped thumbnails, which is the
  // default, and "_s" for scaled ones.
  EXPECT_EQ(mediaKey(url, 96), hash + "_t96");
  EXPECT_EQ(mediaKey(url, 192, false), hash + "_s192");
  EXPECT_EQ(primedKey(url), hash + "_a");
  EXPECT_NE(mediaKey("mxc://srv/abd"), hash);
}

TEST(MediaHelpers, MediaContentKeepsWireOrder) {
  UploadResult up{"mxc://srv/f1", std::nullopt};
  // The members are filled by position: name, type, size, picture size, duration, voice flag and
  // relation. Those without a value are left out of the JSON instead of being written as null.
  MediaContentInput text{"notes.txt", "text/plain", 12, std::nullopt, std::nullopt, false, std::nullopt};
  EXPECT_EQ(toJson(mediaContent(up, text)),
            R"({"msgtype":"m.file","body":"notes.txt","filename":"notes.txt","url":"mxc://srv/f1",)"
            R"("info":{"mimetype":"text/plain","size":12}})");

  // The expiry time comes from the upload result, not from the input, and is written last, after
  // the relation.
  UploadResult expiring{"mxc://srv/i1", 1700000000000};
  JsonObject relates;
  relates["m.in_reply_to"] = JsonObject{{"event_id", "$r"}};
  MediaContentInput image{"a.png", "image/png", 99, ImageSize{4, 3}, std::nullopt, false, Json(relates)};
  EXPECT_EQ(toJson(mediaContent(expiring, image)),
            R"({"msgtype":"m.image","body":"a.png","filename":"a.png","url":"mxc://srv/i1",)"
            R"("info":{"mimetype":"image/png","size":99,"w":4,"h":3},)"
            R"("m.relates_to":{"m.in_reply_to":{"event_id":"$r"}},"zentor.expires_at":1700000000000})");

  // The voice flag adds an empty marker object at the top level, while the duration goes inside
  // "info".
  MediaContentInput voice{"voice.wav", std::string(kVoiceMimeType), 4000, std::nullopt, 2500, true, std::nullopt};
  EXPECT_EQ(toJson(mediaContent(up, voice)),
            R"({"msgtype":"m.audio","body":"voice.wav","filename":"voice.wav","url":"mxc://srv/f1",)"
            R"("info":{"mimetype":"audio/wav","size":4000,"duration":2500},"org.matrix.msc3245.voice":{}})");
  MediaRef ref = mediaRefFor(up, voice);
  EXPECT_TRUE(ref.voice);
  EXPECT_EQ(ref.duration, 2500);
  EXPECT_EQ(ref.mimeType, "audio/wav");
  // The part of the type before the slash decides; one that is not image, audio or video becomes a
  // plain file.
  EXPECT_EQ(msgtypeForMime("video/mp4"), "m.video");
  EXPECT_EQ(msgtypeForMime("application/pdf"), "m.file");
}

}  // namespace
