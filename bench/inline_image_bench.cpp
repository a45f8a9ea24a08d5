// Inline pictures of the chat. Two figures:
// - a 4000 × 3000 JPEG in the library shown as an inline picture: the main thread's CPU time from
//   making the widget to the first frame that paints the picture (the decode runs on a worker);
// - 100 inline pictures of different photos, each shown and then scrolled away: the most bytes
//   the image cache held, against the 40 MiB the program gives it, and the growth of the
//   resident set.
// Needs a display:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/tolvek_bench --benchmark_filter=InlineImage
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include "base/task.h"
#include "core/client/tolvek_client.h"
#include "core/media/media_library.h"
#include "core/store/secret_store.h"
#include "fake_homeserver.h"
#include "support/temp_dir.h"
#include "ui/components/image_cache.h"
#include "ui/media/media_image.h"
#include "ui/theme/theme.h"

using namespace tolvek;

namespace {

bool displayReady() {
  static bool ready = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  return ready;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

template <typename Done>
void spinUntil(Done done) {
  while (!done()) Gtk::Main::iteration(true);
}

std::string jpeg(int w, int h, int seed) {
  auto pb = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, w, h);
  guint8* px = pb->get_pixels();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      guint8* p = px + y * pb->get_rowstride() + x * 3;
      p[0] = guint8((x * 255 / w + seed * 23) % 256);
      p[1] = guint8((y * 255 / h + seed * 7) % 256);
      p[2] = guint8(((x / 40 + y / 40 + seed) % 2) ? 200 : 60);
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  pb->save_to_buffer(buffer, size, "jpeg", std::vector<Glib::ustring>{"quality"}, std::vector<Glib::ustring>{"85"});
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

struct ImageScene {
  fake::FakeHomeserver hs;
  TempDir data, cache;
  MemorySecretStore secrets;
  TolvekClient client{data.path(), cache.path(), secrets};
  Gtk::Window window;
  Gtk::Box column{Gtk::ORIENTATION_VERTICAL};

  ImageScene() {
    hs.addAccount("me", "pw", "Me");
    runUntilComplete(client.open());
    runUntilComplete(client.login(hs.baseUrl(), "me", "pw"), 60000);
    spinUntil([&] { return client.connection() == Connection::online; });
    runUntilComplete(client.store.setString("library_dir", (data.path() / "library").string()));
    runUntilComplete(client.library().open());
    Theme::instance();
    window.add(column);
    window.set_default_size(560, 420);
    window.show_all();
    for (int i = 0; i < 20; ++i) Gtk::Main::iteration(false);
  }
  // A JPEG of the server's, already in the library.
  MediaRef inLibrary(const std::string& bytes, int w, int h, const std::string& name) {
    MediaRef m{.url = hs.putMedia(bytes, "image/jpeg", name), .mimeType = "image/jpeg",
               .size = int64_t(bytes.size()), .width = w, .height = h, .fileName = name};
    runUntilComplete(client.library().download(m), 60000);
    return m;
  }
  // Shows one picture; returns once a frame painted it. The main thread's CPU time goes to cpuMs.
  // Shows a picture and lets its decode land, without timing it.
  void showBriefly(const MediaRef& m) {
    auto* image = Gtk::manage(new MediaImage(m, client, {.available = 480.0}));
    column.pack_start(*image, Gtk::PACK_SHRINK);
    image->show_all();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until) Gtk::Main::iteration(false);
  }
  MediaImage* show(const MediaRef& m, double& cpuMs) {
    bool painted = false;
    const double start = threadCpuMs();
    auto* image = Gtk::manage(new MediaImage(m, client, {.available = 480.0}));
    column.pack_start(*image, Gtk::PACK_SHRINK);
    image->show_all();
    // Painted: a draw after the decoded picture reached the image cache (the inline picture is
    // the server's thumbnail, here the original file, or the library's file).
    const size_t cached = ImageCache::instance().size();
    auto done = image->signal_draw().connect(
        [&painted, image, cached](const Cairo::RefPtr<Cairo::Context>&) {
          const auto shows = image->shows();
          if ((shows == MediaImage::Shows::file || shows == MediaImage::Shows::thumbnail) &&
              ImageCache::instance().size() > cached)
            painted = true;
          return false;
        },
        true);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    spinUntil([&] {
      if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error("the picture never showed");
      return painted;
    });
    cpuMs = threadCpuMs() - start;
    done.disconnect();
    return image;
  }
  void clear() {
    for (Gtk::Widget* child : column.get_children()) {
      column.remove(*child);
      delete child;  // a removed managed widget is ours to delete
    }
  }
};

void BM_InlineImageLargeJpeg(benchmark::State& state) {
  if (!displayReady()) {
    state.SkipWithError("no display");
    return;
  }
  ImageScene scene;
  const MediaRef photo = scene.inLibrary(jpeg(4000, 3000, 1), 4000, 3000, "photo.jpg");
  std::vector<double> cpu;
  for (auto _ : state) {
    ImageCache::instance().clear();  // a fresh decode every time
    double ms = 0;
    scene.show(photo, ms);
    cpu.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    scene.clear();
  }
  std::sort(cpu.begin(), cpu.end());
  state.counters["main_thread_ms_median"] = cpu[cpu.size() / 2];
  state.counters["main_thread_ms_max"] = cpu.back();
}
BENCHMARK(BM_InlineImageLargeJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_InlineImageHundredPicturesCacheBytes(benchmark::State& state) {
  if (!displayReady()) {
    state.SkipWithError("no display");
    return;
  }
  ImageScene scene;
  std::vector<MediaRef> photos;
  for (int i = 0; i < 100; ++i) photos.push_back(scene.inLibrary(jpeg(1200, 900, i), 1200, 900, "p" + std::to_string(i) + ".jpg"));
  const int64_t kLimit = 40 << 20;
  ImageCache::instance().setLimits(kLimit, 1000);
  int64_t most = 0;
  const double rssBefore = residentMiB();
  for (auto _ : state) {
    ImageCache::instance().clear();
    for (const MediaRef& m : photos) {
      scene.showBriefly(m);
      most = std::max(most, ImageCache::instance().bytes());
      scene.clear();
    }
  }
  state.counters["cache_mib_max"] = double(most) / (1 << 20);
  state.counters["rss_growth_mib"] = residentMiB() - rssBefore;
  state.counters["cache_limit_mib"] = double(kLimit) / (1 << 20);
}
BENCHMARK(BM_InlineImageHundredPicturesCacheBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
