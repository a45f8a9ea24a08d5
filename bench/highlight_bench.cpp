// Code highlighting: a 4000-character C++ block (each run a new code, so never from the cache),
// a cache hit, and a realistic 300-line C++ file.
//   cmake -B build -DTOLVEK_BENCH=ON && cmake --build build --target tolvek_bench
//   build/bench/tolvek_bench --benchmark_filter=Highlight
#include "core/highlight/highlight.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace tolvek;

// The first `lines` lines of one of our own sources: real code of a realistic shape.
std::string sourceLines(const char* relative, int lines) {
  std::ifstream in(std::string(TOLVEK_SOURCE_DIR) + "/" + relative);
  std::string line, out;
  for (int i = 0; i < lines && std::getline(in, line); ++i) out += line + "\n";
  return out;
}

std::string cppBlock(size_t size) {
  const std::string file = sourceLines("app/core/highlight/highlighter.cpp", 400);
  return file.substr(0, size);
}

void BM_HighlightCpp4000Chars(benchmark::State& state) {
  const std::string block = cppBlock(4000);
  const auto cpp = codeLanguage("cpp");
  highlightCode(block, cpp);  // grammar loaded and compiled once, as after the first block
  long n = 0;
  for (auto _ : state) {
    std::string code = block + "// " + std::to_string(n++);
    benchmark::DoNotOptimize(highlightCode(code, cpp));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4000);
}
BENCHMARK(BM_HighlightCpp4000Chars)->Unit(benchmark::kMicrosecond);

void BM_HighlightCacheHit(benchmark::State& state) {
  const std::string block = cppBlock(4000);
  const auto cpp = codeLanguage("cpp");
  highlightCode(block, cpp);
  for (auto _ : state) benchmark::DoNotOptimize(highlightCode(block, cpp));
}
BENCHMARK(BM_HighlightCacheHit)->Unit(benchmark::kMicrosecond);

void BM_Highlight300LineCppFile(benchmark::State& state) {
  const std::string file = sourceLines("app/core/highlight/highlighter.cpp", 300);
  const auto cpp = codeLanguage("cpp");
  highlightCode(file, cpp);
  long n = 0;
  for (auto _ : state) {
    std::string code = file + "// " + std::to_string(n++);
    benchmark::DoNotOptimize(highlightCode(code, cpp));
  }
  state.SetLabel(std::to_string(file.size()) + " bytes");
}
BENCHMARK(BM_Highlight300LineCppFile)->Unit(benchmark::kMicrosecond);

// The first block of a language: the grammar is parsed, compiled and its patterns JIT-compiled.
void BM_HighlightFirstUseOfAGrammar(benchmark::State& state) {
  const std::string code = sourceLines("app/core/highlight/highlighter.cpp", 40);
  for (auto _ : state) benchmark::DoNotOptimize(highlightCode(code, codeLanguage("rust")));
}
BENCHMARK(BM_HighlightFirstUseOfAGrammar)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
