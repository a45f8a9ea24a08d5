// The problem report dialog over the signed-in window: attaching images (one undecodable), the
// blank-description refusal, and the report reaching the fake homeserver's diagnostics route.
#include <gtest/gtest.h>

#include "base/text.h"
#include "signin_ui_util.h"
#include "ui/components/chip.h"
#include "ui/report/report_problem_dialog.h"

namespace tolvek {
namespace {

using uitest::SigninApp;

// A small PNG drawn here.
std::string pngBytes(int w, int h, uint32_t rgb) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, w, h);
  auto cr = Cairo::Context::create(surface);
  // Each channel is a byte scaled to 0..1: 0x8352F4 gives 131/255, 82/255 and 244/255, about 0.51,
  // 0.32 and 0.96.
  cr->set_source_rgb(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  cr->paint();
  std::string out;
  // Cairo hands over the encoded file in pieces, so the callback appends each one to out, which it
  // gets as the closure pointer. It captures nothing, as a C function pointer requires.
  cairo_surface_write_to_png_stream(
      surface->cobj(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  return out;
}

// The whole flow runs once for each language; the parameter picks the client's language and the
// texts the test expects.
class ReportDialog : public ::testing::TestWithParam<AppLocale> {};

TEST_P(ReportDialog, AttachesImagesAndSendsTheReport) {
  REQUIRE_DISPLAY();
  SigninApp f(GetParam());
  const bool pt = GetParam() == AppLocale::pt;
  f.hs.addAccount("ana", "s3gr3d0");
  uitest::typeText(f.window, "ana");
  uitest::fillField(f.entry("password"), "s3gr3d0");
  uitest::click(f.button("primary"));
  ASSERT_TRUE(uitest::waitFor([&] { return f.home() == "shell"; }));

  int picks = 0;
  ReportDialogHooks hooks;
  // Answers in place of a file chooser. The outer lambda is no coroutine, so picks is counted at
  // the call; the inner one captures nothing, so its coroutine does not depend on a closure that
  // is gone when it resumes.
  hooks.pickImages = [&picks]() -> Task<std::vector<ReportImage>> {
    ++picks;
    return []() -> Task<std::vector<ReportImage>> {
      co_return std::vector<ReportImage>{ReportImage{"tela.png", "image/png", pngBytes(300, 200, 0x8352F4)},
                                         ReportImage{"quebrada.png", "image/png", "not an image at all"}};
    }();
  };
  bool closed = false;
  showReportProblemDialog(*f.root, f.diagnostics, ReportCategory::call, hooks, [&] { closed = true; });
  ASSERT_TRUE(f.waitShows(pt ? "Reportar um problema" : "Report a problem"));
  EXPECT_TRUE(uitest::waitFor([&] { return f.named("description").is_focus(); })) << "the description has the focus";
  EXPECT_TRUE(f.shows(pt ? "ÁREA" : "AREA"));
  auto chip = [&](const char* name) { return dynamic_cast<Chip2&>(f.named(name)).selected(); };
  EXPECT_TRUE(chip("chip-call")) << "opened with the Call area";
  uitest::screenshot(f.window, "report-dialog-" + f.lang());

  uitest::click(f.button("send"));
  ASSERT_TRUE(f.waitShows(pt ? "Descreva o problema antes de enviar." : "Describe the problem before sending."));
  // The refusal must happen in the dialog: no request may have reached the server by now.
  EXPECT_TRUE(f.hs.requestsTo("/_matrix/client/unstable/zentor/diagnostics").empty());

  uitest::click(f.button("attach"));
  ASSERT_TRUE(uitest::waitFor([&] {
    return uitest::findByName(*f.root, "thumbnail-decoded") && uitest::findByName(*f.root, "thumbnail-undecodable");
  })) << "one picture and one placeholder";
  EXPECT_EQ(picks, 1);
  EXPECT_FALSE(f.shows(pt ? "Descreva o problema antes de enviar." : "Describe the problem before sending."))
      << "adding images clears the error";
  // Both thumbnails contain the placeholder widget; its visibility is what tells the undecodable
  // image from the decoded one.
  EXPECT_TRUE(uitest::findByName(f.named("thumbnail-undecodable"), "thumbnail-placeholder")->get_visible());
  EXPECT_FALSE(uitest::findByName(f.named("thumbnail-decoded"), "thumbnail-placeholder")->get_visible());
  uitest::click(f.button("capture"));
  ASSERT_TRUE(uitest::waitFor([&] {
    auto* row = dynamic_cast<Gtk::Container*>(&f.named("thumbnails"));
    // Two picked images and the capture make 3; the undecodable one keeps its place and counts.
    return row && row->get_children().size() == 3;
  })) << "the window capture is attached";
  uitest::click(f.named("chip-visual"));
  EXPECT_TRUE(uitest::waitFor([&] { return chip("chip-visual"); }));
  // The areas exclude each other: choosing the visual one must release the Call chip the dialog
  // opened with.
  EXPECT_FALSE(chip("chip-call"));
  uitest::click(f.named("description"));
  // A paste longer than 4000 characters is cut at the limit.
  Gtk::Clipboard::get()->set_text(std::string(4100, 'x'));
  uitest::sendKey(f.window, GDK_KEY_v, GDK_CONTROL_MASK);
  auto text = dynamic_cast<Gtk::TextView&>(f.named("description")).get_buffer();
  ASSERT_TRUE(uitest::waitFor([&] { return text->get_char_count() > 0; }));
  // 4100 characters pasted, 4000 kept: the text is cut, not refused. It is then selected and
  // deleted, so the report carries the typed sentence alone.
  EXPECT_EQ(text->get_char_count(), 4000);
  uitest::sendKey(f.window, GDK_KEY_a, GDK_CONTROL_MASK);
  uitest::sendKey(f.window, GDK_KEY_Delete);
  EXPECT_EQ(text->get_char_count(), 0);
  uitest::typeText(f.window, "A tela pisca & some #2");
  uitest::screenshot(f.window, "report-dialog-images-" + f.lang());

  uitest::click(f.button("send"));
  ASSERT_TRUE(uitest::waitFor([&] { return closed; }));
  auto sent = f.hs.requestsTo("/_matrix/client/unstable/zentor/diagnostics");
  ASSERT_FALSE(sent.empty());
  Json report = sent.back().json();
  EXPECT_EQ(optString(report, "description"), "A tela pisca & some #2");
  EXPECT_EQ(optString(report, "category"), "visual");
  const JsonArray* images = optArray(report, "images");
  ASSERT_NE(images, nullptr);
  ASSERT_EQ(images->size(), 3u);
  EXPECT_EQ(optString((*images)[0], "name"), "tela.png");
  // An image the dialog cannot show is still sent with its bytes unchanged, so its data is plain
  // base64 of the original text.
  EXPECT_EQ(optString((*images)[1], "data"), base64Encode("not an image at all"));
  // The capture is the third image, after the two picked ones, and its name has the 3 in both
  // languages.
  EXPECT_EQ(optString((*images)[2], "name"), "captura-3.png");
  EXPECT_EQ(optString((*images)[2], "mime"), "image/png");
  ASSERT_TRUE(f.waitShows(pt ? "Relatório enviado. Obrigado! Número: " : "Report sent. Thank you! Number: "));
  uitest::screenshot(f.window, "report-dialog-sent-" + f.lang());
}

INSTANTIATE_TEST_SUITE_P(Languages, ReportDialog, ::testing::Values(AppLocale::pt, AppLocale::en));

TEST(ReportDialogCapture, CapturesTheWindowUnderTheDialog) {
  REQUIRE_DISPLAY();
  SigninApp f(AppLocale::pt);
  std::optional<std::string> png = runUntilComplete(captureAppWindow(*f.root, 2));
  ASSERT_TRUE(png);
  auto loader = Gdk::PixbufLoader::create();
  loader->write(reinterpret_cast<const guint8*>(png->data()), png->size());
  // close() ends the stream and completes the decoding, so the picture is asked for after it.
  loader->close();
  EXPECT_EQ(loader->get_pixbuf()->get_width(), 2 * f.root->get_allocated_width()) << "twice the logical size";
}

}  // namespace
}  // namespace tolvek
