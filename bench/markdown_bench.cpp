// Markdown parse-and-render times: a typical message and the hostile inputs of the parse
// limit (4000 units), which must stay near-linear.
#include <string>

#include <benchmark/benchmark.h>

#include "core/markdown/markdown_output.h"
#include "core/markdown/markdown_parser.h"

using namespace tolvek;

namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// About 300 characters, the shape of an ordinary formatted chat message.
const std::string kTypical =
    "Oi **pessoal**, o deploy de _hoje_ ficou para as 18h. Notas em https://wiki.example.org/deploy/2024-05 "
    "e o ticket [#482](https://tracker.example.org/t/482).\n"
    "- rodar `make migrate` antes\n"
    "- conferir ~~staging~~ produção\n"
    "> lembrem do ||feature flag||\n"
    "Qualquer coisa chamem no canal.";

// Builds a list whose line k is indented k spaces, so each item sits one column deeper than the
// one before.
std::string deepList() {
  std::string s;
  // The size is tested before a line is added, so the text can pass 3900 by one line; it ends
  // after 85 lines at 3910 bytes, within the 4000 limit.
  for (size_t k = 0; s.size() < 3900; ++k) s += std::string(k % 400, ' ') + "- x\n";
  return s;
}

// Every backtick run has a different length, so no run finds an equal one to close it.
std::string codeRuns() {
  std::string s;
  // Run n costs n + 1 bytes with its space; runs 1 to 87 take 3915, and run 88 would make 4004.
  for (size_t n = 1; s.size() + n + 1 <= 4000; ++n) s += std::string(n, '`') + " ";
  return s;
}

// The text is built before the loop starts, so only parsing, rendering and freeing both results
// are timed.
void parseAndRender(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    MdDoc doc = parseMarkdown(text);
    std::string html = markdownToHtml(doc);
    // Keeps the compiler from dropping the work, as nothing else reads the HTML.
    benchmark::DoNotOptimize(html);
  }
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

}  // namespace

BENCHMARK_CAPTURE(parseAndRender, typical_300, kTypical);
BENCHMARK_CAPTURE(parseAndRender, asterisks_4000, std::string(4000, '*'));
BENCHMARK_CAPTURE(parseAndRender, underscores_4000, std::string(4000, '_'));
BENCHMARK_CAPTURE(parseAndRender, brackets_4000, std::string(4000, '['));
BENCHMARK_CAPTURE(parseAndRender, backticks_4000, std::string(4000, '`'));
// 1999 two-byte markers and the final x make 3999 bytes.
BENCHMARK_CAPTURE(parseAndRender, deep_quotes_4000, repeat("> ", 1999) + "x");
BENCHMARK_CAPTURE(parseAndRender, deep_list_4000, deepList());
BENCHMARK_CAPTURE(parseAndRender, unclosed_openers_4000, repeat("*a ", 1333));
BENCHMARK_CAPTURE(parseAndRender, alternating_4000, repeat("*a", 2000));
BENCHMARK_CAPTURE(parseAndRender, openers_across_blank_lines_4000, repeat("*a\n\n", 1000));
BENCHMARK_CAPTURE(parseAndRender, link_starts_4000, repeat("[a](", 1000));
BENCHMARK_CAPTURE(parseAndRender, link_labels_4000,
                  repeat("[", 2000) + "a](https://e.com/" + std::string(1900, 'b') + " )");
BENCHMARK_CAPTURE(parseAndRender, bare_links_4000, repeat("http://[", 500));
BENCHMARK_CAPTURE(parseAndRender, bare_link_punctuation_4000, repeat("http://.", 250) + std::string(2000, '.'));
BENCHMARK_CAPTURE(parseAndRender, code_runs_4000, codeRuns());
BENCHMARK_CAPTURE(parseAndRender, unclosed_fences_4000, repeat("```a\n", 800));
// Nine bytes per repeat, the last a single backslash, give 3996.
BENCHMARK_CAPTURE(parseAndRender, mixed_4000, repeat("*_~|`[<h\\", 444));
BENCHMARK_CAPTURE(parseAndRender, star_angles_4000, repeat("*<", 2000));
BENCHMARK_CAPTURE(parseAndRender, letter_stars_4000, repeat("a*", 2000));
BENCHMARK_CAPTURE(parseAndRender, star_brackets_4000, repeat("*[", 2000));
