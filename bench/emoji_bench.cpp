// Emoji catalogue times: a search walks the whole catalogue (it has no limit) and must stay
// under a millisecond; a ":" suggestion stops early; the one-time parse of the tables happens on
// first use, never on the way to the first frame.
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/emoji/emoji_catalog.h"
#include "core/emoji/emoji_tables.h"

using namespace tolvek;

namespace {

void BM_EmojiSearch(benchmark::State& state, std::string query) {
  const auto& catalog = EmojiCatalog::instance();
  for (auto _ : state) benchmark::DoNotOptimize(catalog.search(query));
  state.counters["emoji"] = double(catalog.all().size());
}
BENCHMARK_CAPTURE(BM_EmojiSearch, one_word, std::string("heart"));
BENCHMARK_CAPTURE(BM_EmojiSearch, two_words_accented, std::string("coração vermelho"));
BENCHMARK_CAPTURE(BM_EmojiSearch, no_match, std::string("zzqq"));

void BM_EmojiSuggest(benchmark::State& state) {
  const auto& catalog = EmojiCatalog::instance();
  for (auto _ : state) benchmark::DoNotOptimize(catalog.suggest("smi"));
}
BENCHMARK(BM_EmojiSuggest);

void BM_EmojiCatalogParse(benchmark::State& state) {
  std::vector<std::pair<std::string_view, std::string_view>> tables;
  for (const auto& t : emojiTables()) tables.emplace_back(t.id, t.rows);
  for (auto _ : state) {
    EmojiCatalog catalog(tables);
    benchmark::DoNotOptimize(catalog.all().size());
  }
}
BENCHMARK(BM_EmojiCatalogParse)->Unit(benchmark::kMillisecond);

}  // namespace
