// Message bodies as the timeline makes them: 200 typical bodies (about 300 characters with some
// markdown, a mention pill and an emoji) created and laid out at a width of 600 px, and one body
// rebound to another message and laid out again, as a recycled row is, or to the message it
// already shows, as a row is when a reaction or receipt changes. Needs a display for the
// widget: run under Xvfb (xvfb-run -a build/bench/tolvek_bench --benchmark_filter=MessageBody).
#include <benchmark/benchmark.h>

#include <gtkmm.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model/member.h"
#include "core/model/room.h"
#include "ui/components/message_body.h"
#include "ui/theme/fonts.h"

namespace tolvek {
namespace {

bool bodyDisplay() {
  static const bool ok = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();
    if (auto conf = shippedFontConfig()) loadFontConfig(*conf);
    return true;
  }();
  return ok;
}

Room& benchRoom() {
  static Room room = [] {
    Room r("!bench:h");
    MemberInit init;
    init.displayName = "Bob Ross";
    r.members.put("@bob:h", Member(Membership::join, "@bob:h", init));
    return r;
  }();
  return room;
}

// About 300 characters each, varied so that no two lay out the same.
std::string typicalText(int i) {
  return "Hey @bob, I pushed **the fix for the sync loop** " + std::to_string(i) +
         " 🎉 — could you take a look at *the retry timing* and the `backoff` constant before tonight? "
         "The details are in the [design notes](https://example.org/notes/" + std::to_string(i) +
         ") and the tests now cover the paging case that broke last week, plus ~~two~~ three new edge "
         "cases we found while testing on the slow network.";
}

MessageBodyProps propsFor(int i) {
  MessageBodyProps p;
  p.text = typicalText(i);
  p.room = &benchRoom();
  p.pack = EmotePack::empty();
  p.onLink = [](const std::string&) {};
  return p;
}

void BM_MessageBody_Create200At600(benchmark::State& state) {
  if (!bodyDisplay()) {
    state.SkipWithError("no display");
    return;
  }
  std::vector<MessageBodyProps> props;
  for (int i = 0; i < 200; ++i) props.push_back(propsFor(i));
  for (auto _ : state) {
    std::vector<std::unique_ptr<MessageBody>> bodies;
    bodies.reserve(200);
    int total = 0;
    for (int i = 0; i < 200; ++i) {
      bodies.push_back(std::make_unique<MessageBody>(props[size_t(i)]));
      total += bodies.back()->heightForWidth(600);
    }
    benchmark::DoNotOptimize(total);
    state.PauseTiming();
    bodies.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MessageBody_Create200At600)->Unit(benchmark::kMillisecond);

void BM_MessageBody_Rebind(benchmark::State& state) {
  if (!bodyDisplay()) {
    state.SkipWithError("no display");
    return;
  }
  MessageBody body(propsFor(0));
  body.heightForWidth(600);
  std::vector<MessageBodyProps> props;
  for (int i = 1; i <= 64; ++i) props.push_back(propsFor(i));
  size_t n = 0;
  for (auto _ : state) {
    body.bind(props[n++ % props.size()]);
    benchmark::DoNotOptimize(body.heightForWidth(600));
  }
}
BENCHMARK(BM_MessageBody_Rebind)->Unit(benchmark::kMicrosecond);

// A row bound again to the message it already shows, as when a reaction or a receipt changes.
void BM_MessageBody_RebindSameMessage(benchmark::State& state) {
  if (!bodyDisplay()) {
    state.SkipWithError("no display");
    return;
  }
  MessageBody body(propsFor(0));
  body.heightForWidth(600);
  const MessageBodyProps props = propsFor(0);
  for (auto _ : state) {
    body.bind(props);
    benchmark::DoNotOptimize(body.heightForWidth(600));
  }
}
BENCHMARK(BM_MessageBody_RebindSameMessage)->Unit(benchmark::kMicrosecond);

// The floor: one plain Pango layout of the same text in the same font, no attributes, laid out at
// 600 px: what any label of this text costs.
void BM_MessageBody_PlainLayoutFloor(benchmark::State& state) {
  if (!bodyDisplay()) {
    state.SkipWithError("no display");
    return;
  }
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoFontDescription* font = pango_font_description_from_string("Vimo 14px");
  int i = 0;
  for (auto _ : state) {
    const std::string text = typicalText(i++);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.data(), int(text.size()));
    pango_layout_set_width(layout, 600 * PANGO_SCALE);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    benchmark::DoNotOptimize(h);
    g_object_unref(layout);
  }
  pango_font_description_free(font);
  g_object_unref(context);
}
BENCHMARK(BM_MessageBody_PlainLayoutFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolvek
