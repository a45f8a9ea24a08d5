// Media in the chat view's timeline: a picture, a run of pictures and a file sent by a friend show
// in their rows as an inline image, a grid and a file card.
#include <gtest/gtest.h>

#include <gdkmm/pixbuf.h>

#include <string>
#include <vector>

#include "chat/chat_app.h"
#include "ui/chat/message_row.h"
#include "ui/media/link_preview_card.h"
#include "ui/media/media_image.h"

namespace tolvek {
namespace {

using namespace uitest;

// A macro, because GTEST_SKIP returns from the function it stands in: it has to expand in the test
// body itself, ahead of the ChatApp that needs a display.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// Draws a picture in memory and returns it as PNG bytes; w and h must be above zero, since both
// divide. The hue shifts the red ramp, so pictures of one size still differ: with w = 300 and hue
// = 60, red is 100 at the left edge and 180 at x = 150, and sums past 255 wrap round to stay in a
// byte.
std::string png(int w, int h, int hue) {
  auto pb = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A pixbuf row may be padded, so the row's start comes from the rowstride and not from w *
      // 3.
      guint8* p = pb->get_pixels() + y * pb->get_rowstride() + x * 3;
      p[0] = guint8((40 + hue + x * 160 / w) % 256);
      p[1] = guint8(70 + y * 140 / h);
      // Integer division cuts the picture into six by six tiles: at 300 x 300 the pixel (60, 10)
      // is in tile (1, 0), an odd sum, and gets 200.
      p[2] = ((x * 6 / w + y * 6 / h) % 2) ? 200 : 120;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  pb->save_to_buffer(buffer, size, "png");
  // PNG data holds zero bytes, so the copy takes the size with it. The buffer belongs to GLib and
  // is freed once copied.
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

// Stores the bytes on the server first, because the event names them by the address the upload
// gives back. The MIME type picks the message type: "image/png" becomes m.image, "application/pdf"
// m.file. Without a size the info has neither w nor h. The result is the event's id.
std::string sendFile(ChatApp& a, const std::string& roomId, const std::string& from, const std::string& bytes,
                     const std::string& type, const std::string& name, std::optional<std::pair<int, int>> size) {
  const std::string uri = a.hs.putMedia(bytes, type, name);
  JsonObject info{{"mimetype", type}, {"size", int64_t(bytes.size())}};
  if (size) {
    info["w"] = size->first;
    info["h"] = size->second;
  }
  return a.hs.sendEvent(roomId, from, "m.room.message",
                        JsonObject{{"msgtype", type.starts_with("image/") ? "m.image" : "m.file"},
                                   {"body", name}, {"filename", name}, {"url", uri}, {"info", info}});
}

TEST(ChatTimelineMedia, PicturesRunsOfPicturesAndFilesShowInTheirRows) {
  REQUIRE_DISPLAY();
  for (auto lang : {AppLocale::en, AppLocale::pt}) {
    ChatApp a(lang);
    const std::string other = a.world.friendIds.at(0);
    const std::string roomId = a.hs.createRoom(other, lang == AppLocale::en ? "photos" : "fotos");
    a.hs.setMembership(roomId, a.client.myUserId(), "join");
    const std::string single = sendFile(a, roomId, other, png(400, 240, 0), "image/png", "harbour.png", std::make_pair(400, 240));
    // This line of text parts the first picture from the next three, so the first keeps a row of
    // its own and the run has exactly three cells.
    a.hs.sendText(roomId, other, lang == AppLocale::en ? "and three more" : "e mais três");
    std::vector<std::string> run;
    for (int i = 0; i < 3; ++i)
      run.push_back(sendFile(a, roomId, other, png(300, 300, 60 * (i + 1)), "image/png",
                             "cell-" + std::to_string(i) + ".png", std::make_pair(300, 300)));
    const std::string file = sendFile(a, roomId, other, std::string(4096, 'p'), "application/pdf", "minutes.pdf", std::nullopt);
    const std::string page = "https://harbour.example/" + std::string(lang == AppLocale::en ? "en" : "pt");
    // Set before the message that links to the page is sent, so the preview is there whenever it
    // is asked for.
    a.hs.linkPreviews[page] = JsonObject{{"url", page}, {"site", "Harbour"},
                                         {"title", lang == AppLocale::en ? "Ferry times" : "Horários da balsa"},
                                         {"description", lang == AppLocale::en ? "Summer timetable." : "Horário de verão."}};
    const std::string linked = a.hs.sendText(roomId, other, (lang == AppLocale::en ? "times: " : "horários: ") + page);
    // The linked message is the last one sent, so its arrival stands for the whole conversation.
    // The room itself may still be unknown on the first tries.
    ASSERT_TRUE(waitFor([&] {
      auto room = a.client.room(roomId);
      return room && room->findMessage(linked) != nullptr;
    }));
    a.shell().nav().openRoom(roomId);
    a.relayout();
    ChatView* chat = a.chat();
    ASSERT_NE(chat, nullptr);
    chat->timeline().scrollToBottom();
    a.relayout();

    // The link's preview card under its message.
    MessageRow* linkRow = chat->rowFor(linked);
    ASSERT_NE(linkRow, nullptr);
    LinkPreviewCard* card0 = nullptr;
    // The card is looked up again on each try, and its presence is not enough: the labels are read
    // once it shows the preview.
    ASSERT_TRUE(waitFor([&] {
      a.relayout();
      card0 = dynamic_cast<LinkPreviewCard*>(findByName(*linkRow, "link-preview"));
      return card0 && card0->showsPreview();
    }));
    EXPECT_NE(labelsBelow(*card0).find(lang == AppLocale::en ? "Ferry times" : "Horários da balsa"), std::string::npos);

    MessageRow* fileRow = chat->rowFor(file);
    ASSERT_NE(fileRow, nullptr);
    auto* card = dynamic_cast<MediaFileCard*>(fileRow->mediaWidget());
    ASSERT_NE(card, nullptr) << "a file shows as a file card";
    EXPECT_FALSE(card->statusText().empty());

    MessageRow* runRow = chat->rowFor(run.front());
    ASSERT_NE(runRow, nullptr);
    EXPECT_EQ(runRow, chat->rowFor(run.back())) << "the run of pictures is one row";
    auto* grid = dynamic_cast<MediaGrid*>(runRow->mediaWidget());
    ASSERT_NE(grid, nullptr) << "three pictures in a row show as a grid";
    ASSERT_EQ(grid->cells().size(), 3u);
    // The third cell must carry the third message's picture, which ties the grid's order to the
    // order of sending.
    EXPECT_EQ(grid->cells()[2]->media().url, a.client.room(roomId)->findMessage(run[2])->media->url);

    ASSERT_TRUE(waitFor([&] {
      a.relayout();
      // Either form counts as decoded, the thumbnail or the file; one cell still short of both
      // keeps the wait going.
      for (auto* cell : grid->cells())
        if (cell->shows() != MediaImage::Shows::thumbnail && cell->shows() != MediaImage::Shows::file) return false;
      return true;
    }));

    // The single picture is further up: bring it into view.
    MessageRow* singleRow = nullptr;
    // The view was scrolled to the bottom before, so the row may not exist until the jump has been
    // laid out.
    chat->jumpToMessage(single);
    ASSERT_TRUE(waitFor([&] {
      a.relayout();
      singleRow = chat->rowFor(single);
      return singleRow != nullptr;
    }));
    auto* image = dynamic_cast<MediaImage*>(singleRow->mediaWidget());
    ASSERT_NE(image, nullptr) << "a picture shows inline";
    // The box is the picture's own 400 x 240, although the window is 1120 wide.
    EXPECT_EQ(image->box(), (BoxSize{400, 240})) << "never enlarged";
    ASSERT_TRUE(waitFor([&] {
      settle();
      return image->shows() == MediaImage::Shows::thumbnail || image->shows() == MediaImage::Shows::file;
    }));
    chat->timeline().scrollToBottom();
    waitFor([] { return false; }, 300);  // the decodes land
    a.relayout();
    screenshot(a.window, std::string("chat_timeline_media_") + (lang == AppLocale::en ? "en" : "pt"));
  }
}

}  // namespace
}  // namespace tolvek
