// The media viewer's decisions: where it opens, paging and its keys, the zoom toggle, the header's
// detail line in both languages and the box a picture takes.
#include <gtest/gtest.h>

#include "chat/media_viewer_state.h"
#include "l10n/l10n_choice.h"

namespace tolvek {
namespace {

// Every picture has the same size and type and differs only in address and file name; 2048 bytes
// show as "2 KB" in the detail line.
std::vector<MediaRef> pictures(int n) {
  std::vector<MediaRef> out;
  for (int i = 0; i < n; ++i)
    out.push_back(MediaRef{.url = "mxc://s/" + std::to_string(i), .mimeType = "image/png", .size = 2048,
                           .width = 4000, .height = 3000, .fileName = "p" + std::to_string(i) + ".png"});
  return out;
}

TEST(MediaViewerState, OpensInRangeAndPagesWithTheArrowKeys) {
  // A start beyond the end is pulled back to the last picture, index 2 of three; an empty list has
  // no start at all.
  EXPECT_EQ(MediaViewerState::clampStart(3, 7), std::optional<size_t>(2));
  EXPECT_EQ(MediaViewerState::clampStart(0, 0), std::nullopt);
  MediaViewerState v(pictures(3), 7);
  EXPECT_EQ(v.index(), 2u);
  EXPECT_FALSE(v.canGoOn());
  // At either end the arrow key is still reported as handled, although the index does not move.
  EXPECT_EQ(v.key(ViewerKey::right, false), ViewerKeyResult::handled);
  EXPECT_EQ(v.index(), 2u);
  // The press records the point that the toggle then zooms about, so it has to come first.
  v.doubleTapDown(10, 20);
  v.toggleZoom();
  EXPECT_EQ(v.key(ViewerKey::left, false), ViewerKeyResult::handled);
  EXPECT_EQ(v.index(), 1u);
  EXPECT_EQ(v.zoom(), ViewerZoom{});  // the next picture shows unzoomed
  v.go(-1);
  EXPECT_FALSE(v.canGoBack());
  EXPECT_EQ(v.key(ViewerKey::left, false), ViewerKeyResult::handled);
  EXPECT_EQ(v.index(), 0u);
  // Space is taken only when the flag is set; otherwise it is passed on.
  EXPECT_EQ(v.key(ViewerKey::space, false), ViewerKeyResult::passed);
  EXPECT_EQ(v.key(ViewerKey::space, true), ViewerKeyResult::handled);
  EXPECT_EQ(v.key(ViewerKey::escape, false), ViewerKeyResult::close);
  EXPECT_EQ(v.key(ViewerKey::other, false), ViewerKeyResult::passed);
}

TEST(MediaViewerState, TrayPicturesStartAtTheChosenOne) {
  auto doc = Attachment::fromBytes("doc.pdf", "%PDF-1.4");
  auto a = Attachment::fromBytes("a.png", "\x89PNG\r\n\x1a\n");
  auto b = Attachment::fromBytes("b.png", "\x89PNG\r\n\x1a\n");
  // The document is left out, so tray index 1 becomes picture index 0 and tray index 2 becomes 1.
  // Choosing the document itself falls back to the first picture.
  auto [list, start] = MediaViewerState::attachmentPictures({doc, a, b}, 1);
  EXPECT_EQ(list, (std::vector<Attachment::Ptr>{a, b}));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(MediaViewerState::attachmentPictures({doc, a, b}, 2).second, 1u);
  EXPECT_EQ(MediaViewerState::attachmentPictures({doc, a, b}, 0).second, 0u);
  EXPECT_TRUE(MediaViewerState::attachmentPictures({doc}, 0).first.empty());
  MediaViewerState v(list, 1);
  EXPECT_EQ(v.title(), "b.png");
  // A local picture's key is built from its name and byte count; the 8 is the length of the
  // signature used as content.
  EXPECT_EQ(v.imageKey(), "local:b.png:8");
}

TEST(MediaViewerState, DoubleClickZoomsToTwoAboutThePointAndBack) {
  MediaViewerState v(pictures(1), 0);
  v.doubleTapDown(100, 50);
  v.toggleZoom();
  // A point p is drawn at p * scale + offset, so keeping (100, 50) in place at scale 2 needs the
  // offset (-100, -50).
  EXPECT_EQ(v.zoom().scale, 2);
  // The tapped point stays in place.
  EXPECT_EQ(100 * v.zoom().scale + v.zoom().dx, 100);
  EXPECT_EQ(50 * v.zoom().scale + v.zoom().dy, 50);
  v.toggleZoom();
  EXPECT_EQ(v.zoom(), ViewerZoom{});
  // A wheel zoom of 1.005 is not above 1.01: a double click zooms to 2.
  v.setZoom({1.005, 0, 0});
  v.toggleZoom();
  EXPECT_EQ(v.zoom().scale, 2);
  // 1.02 is above the threshold and counts as zoomed, so the toggle goes back to 1 instead of up
  // to 2.
  v.setZoom({1.02, 0, 0});
  v.toggleZoom();
  EXPECT_EQ(v.zoom().scale, 1);
}

TEST(MediaViewerState, WheelZoomKeepsThePointerStillAndPanningStaysInside) {
  MediaViewerState v(pictures(1), 0);
  const double w = 800, h = 600;
  // A step towards the user zooms in about the pointer.
  v.zoomAt(MediaViewerState::wheelFactor(-1), 400, 300, w, h);
  EXPECT_GT(v.zoom().scale, 1.1);
  // Undoing the offset and the scale gives the picture's own coordinate under the pointer, which
  // the next step must not change.
  const double before = (400 - v.zoom().dx) / v.zoom().scale;
  v.zoomAt(MediaViewerState::wheelFactor(-1), 400, 300, w, h);
  EXPECT_NEAR((400 - v.zoom().dx) / v.zoom().scale, before, 1e-9) << "the point under the pointer stays";
  // Never past 8, never below 1.
  for (int i = 0; i < 100; ++i) v.zoomAt(MediaViewerState::wheelFactor(-1), 10, 10, w, h);
  EXPECT_DOUBLE_EQ(v.zoom().scale, MediaViewerState::kMaxScale);
  // Zooming out uses another point than zooming in did, yet the offsets must end at zero: at scale
  // 1 any shift would uncover an edge.
  for (int i = 0; i < 100; ++i) v.zoomAt(MediaViewerState::wheelFactor(1), 700, 500, w, h);
  EXPECT_EQ(v.zoom(), ViewerZoom{});
  // Panning does nothing unzoomed; zoomed, it stops at the edges.
  v.panBy(50, 50, w, h);
  EXPECT_EQ(v.zoom(), ViewerZoom{});
  // At scale 2 the offset may run from -800 to 0 across and from -600 to 0 down. -400 + 1000 is
  // held to 0, and -300 - 1000 to -600.
  v.setZoom({2, -400, -300});
  v.panBy(1000, -1000, w, h);
  EXPECT_EQ(v.zoom(), (ViewerZoom{2, 0, -600}));
}

TEST(MediaViewerState, DetailLineAndPictureBox) {
  L10n::choice = AppLocale::pt;
  MediaViewerState three(pictures(3), 0);
  EXPECT_EQ(three.detail(), "4000 × 3000 · 2 KB · 1 de 3");
  // The detail line is put together on each call, so the same viewer changes language without
  // being rebuilt.
  L10n::choice = AppLocale::en;
  three.go(1);
  EXPECT_EQ(three.detail(), "4000 × 3000 · 2 KB · 2 of 3");
  // Unknown dimensions and size are left out, and a single picture gets no position, so nothing
  // remains of the line.
  MediaViewerState one({MediaRef{.url = "mxc://s/x"}}, 0);
  EXPECT_EQ(one.detail(), "");
  EXPECT_EQ(one.title(), "image");
  // The choice is shared by the whole process, so it is put back for the tests that follow.
  L10n::choice = AppLocale::system;

  // The room is 1248 by 716 and the height is the tighter limit: 716 * 4000 / 3000 = 954.67.
  const BoxSize big = MediaViewerState::pictureBox(4000, 3000, 1280 - 32, 800 - 52 - 32);
  EXPECT_NEAR(big.width, 954.67, 0.01);
  EXPECT_NEAR(big.height, 716, 1e-9);
  // A picture smaller than the room keeps its own size; it is not enlarged.
  EXPECT_EQ(MediaViewerState::pictureBox(200, 100, 1248, 716), (BoxSize{200, 100}));
  // Without dimensions the box depends on the room alone: 960 by 720 in a large window, and no
  // less than 120 by 120 in a tiny one, even if that is more than the room.
  EXPECT_EQ(MediaViewerState::pictureBox(std::nullopt, std::nullopt, 2000 - 32, 1200 - 84), (BoxSize{960, 720}));
  EXPECT_EQ(MediaViewerState::pictureBox(std::nullopt, std::nullopt, 50, 60), (BoxSize{120, 120}));
}

}  // namespace
}  // namespace tolvek
