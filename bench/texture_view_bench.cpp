// The main thread's work for the video widget: a 1920 by 1080 RGBA frame shown in a window of
// 1280 by 720 and of 1920 by 1080, drawn by GTK as it draws a window on screen. The CPU column is
// the main thread's processor time; the Time column also holds waits (the frame clock, and the
// converter thread for a new frame).
//   Redraw: the same frame drawn again (the window redraws for other reasons).
//   NewFrame: the texture's owner marks a new frame, and the window draws it once it is ready.
// Needs a display: bench/frame_draw.sh runs it under Xvfb.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include "tolvek_embedder/client/texture_view.h"

namespace {

constexpr uint32_t kFrameWidth = 1920, kFrameHeight = 1080;

// A texture whose pixels change on every new frame, as a playing video's do.
struct _BenchTexture {
  FlPixelBufferTexture parent_instance;
  std::vector<uint8_t>* pixels;
};
G_DECLARE_FINAL_TYPE(BenchTexture, bench_texture, BENCH, TEXTURE, FlPixelBufferTexture)
G_DEFINE_TYPE(BenchTexture, bench_texture, fl_pixel_buffer_texture_get_type())
gboolean benchCopyPixels(FlPixelBufferTexture* texture, const uint8_t** buffer, uint32_t* w,
                         uint32_t* h, GError**) {
  *buffer = BENCH_TEXTURE(texture)->pixels->data();
  *w = kFrameWidth;
  *h = kFrameHeight;
  return TRUE;
}
void bench_texture_class_init(BenchTextureClass* klass) {
  FL_PIXEL_BUFFER_TEXTURE_CLASS(klass)->copy_pixels = benchCopyPixels;
}
void bench_texture_init(BenchTexture*) {}

struct Scene {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kFrameWidth) * kFrameHeight * 4);
  FlTextureRegistrar* registrar = fl_texture_registrar_new();
  BenchTexture* texture = BENCH_TEXTURE(g_object_new(bench_texture_get_type(), nullptr));
  Gtk::Window window;
  tolvek::embed::TextureView* view = nullptr;

  Scene(int width, int height) {
    texture->pixels = &pixels;
    for (size_t k = 0; k < pixels.size(); k += 4) {
      pixels[k] = uint8_t(k / 4);
      pixels[k + 1] = uint8_t(k / 4096);
      pixels[k + 2] = 0x80;
      pixels[k + 3] = 0xFF;
    }
    fl_texture_registrar_register_texture(registrar, FL_TEXTURE(texture));
    view = Gtk::manage(new tolvek::embed::TextureView(registrar, fl_texture_get_id(FL_TEXTURE(texture))));
    view->set_size_request(width, height);
    window.set_decorated(false);
    window.add(*view);
    window.show_all();
    waitUntil([&] { return view->framesDrawn() > 0; });
  }
  ~Scene() {
    window.remove();
    fl_texture_registrar_unregister_texture(registrar, FL_TEXTURE(texture));
    g_object_unref(texture);
    g_object_unref(registrar);
  }
  template <typename Done>
  static void waitUntil(Done done) {
    while (!done()) Gtk::Main::iteration(true);
  }
  // The window drawn again with the frame it shows.
  void redraw() {
    const int drawn = view->framesDrawn();
    view->queue_draw();
    waitUntil([&] { return view->framesDrawn() > drawn; });
  }
  // A new frame marked by its owner, and the window drawn with it.
  void newFrame(int n) {
    const int prepared = view->framesPrepared(), drawn = view->framesDrawn();
    pixels[size_t(n % kFrameHeight) * kFrameWidth * 4] ^= 0xFF;
    fl_texture_registrar_mark_texture_frame_available(registrar, FL_TEXTURE(texture));
    waitUntil([&] { return view->framesPrepared() > prepared && view->framesDrawn() > drawn; });
  }
};

bool displayReady() {
  static bool ready = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  return ready;
}

void BM_TextureViewRedraw1080p(benchmark::State& state) {
  if (!displayReady()) {
    state.SkipWithError("no display");
    return;
  }
  Scene scene(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) scene.redraw();
}

void BM_TextureViewNewFrame1080p(benchmark::State& state) {
  if (!displayReady()) {
    state.SkipWithError("no display");
    return;
  }
  Scene scene(int(state.range(0)), int(state.range(1)));
  int n = 0;
  for (auto _ : state) scene.newFrame(++n);
}

}  // namespace

BENCHMARK(BM_TextureViewRedraw1080p)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureViewNewFrame1080p)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
