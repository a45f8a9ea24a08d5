// The code block on a display: its label, colours, line numbers, sideways scrolling and the
// copy button, with screenshots of blocks in several languages.
#include <gtest/gtest.h>

#include <string>

#include "l10n/l10n_choice.h"
#include "ui/components/code_block.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"
#include "ui_test_util.h"

namespace tolvek {
namespace {

// GTEST_SKIP returns from the function it stands in, so this must be used directly in the test
// body, ahead of the BlockWindow that opens a real window.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// A window like a message column: the block on the base colour, inside the root overlay layer.
struct BlockWindow {
  // The window is the only widget held by value. The others are managed, so their containers own
  // them, and root and block are valid only as long as this struct lives.
  Gtk::Window window;
  OverlayLayer* root = Gtk::manage(new OverlayLayer);
  CodeBlock* block;
  BlockWindow(const std::string& code, std::optional<std::string> tag, int width = 640, int height = 420) {
    // Fonts and theme are set up before the block is built and first measured, since text sizes
    // depend on them.
    loadFontConfig(TOLVEK_FONTS_CONF);
    Theme::instance();
    window.add(*root);
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    column->set_margin_start(16);
    column->set_margin_end(16);
    column->set_margin_top(16);
    block = Gtk::manage(new CodeBlock(code, std::move(tag)));
    column->pack_start(*block, false, false);
    root->setBase(column);
    uitest::showAndWait(window, width, height);
  }
  // The name must belong to a label below root, because the cast result is dereferenced unchecked.
  // Use findByName directly for other widget types or for a widget that may be absent.
  Gtk::Label& find(const std::string& name) { return *dynamic_cast<Gtk::Label*>(uitest::findByName(*root, name)); }
};

// Exactly ten lines with no final newline, the smallest count that shows numbers. Three lines
// start with a tab, for the check on blanks.
const char* kCpp =
    "#include <vector>\n"
    "\n"
    "// Adds up the values.\n"
    "template <typename T>\n"
    "T sum(const std::vector<T>& values) {\n"
    "\tT total{};\n"
    "\tfor (const auto& v : values) total += v;\n"
    "\treturn total;\n"
    "}\n"
    "int main() { return sum(std::vector<int>{1, 2, 3}) == 6 ? 0 : 1; }";

TEST(CodeBlock, ShowsLabelColouredCodeAndLineNumbersFromTenLines) {
  REQUIRE_DISPLAY();
  BlockWindow w(kCpp, "cpp");
  EXPECT_EQ(w.find("code-block-label").get_text(), "C++");
  Gtk::Label& text = w.find("code-block-text");
  EXPECT_EQ(std::string(text.get_text()).find('\t'), std::string::npos);
  EXPECT_NE(std::string(text.get_text()).find("\n    T total{};"), std::string::npos) << "a tab shows as four blanks";
  Gtk::Label& numbers = w.find("code-block-numbers");
  EXPECT_TRUE(numbers.get_visible());
  EXPECT_EQ(numbers.get_text(), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
  EXPECT_FALSE(numbers.get_selectable());
  EXPECT_TRUE(text.get_selectable());
  EXPECT_FALSE(w.find("code-block-label").get_selectable());
  // Number and code lines are equally high: the last number ends level with the last code line.
  EXPECT_EQ(numbers.get_allocated_height(), text.get_allocated_height());
  uitest::screenshot(w.window, "code-block-cpp");

  // Nine lines is one below the limit. The numbers reference from above is used again afterwards,
  // so set() has to keep that label and hide it, not replace it.
  w.block->set("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine", std::string("txt"));
  uitest::settle();
  EXPECT_FALSE(numbers.get_visible()) << "nine lines have no numbers";
  EXPECT_EQ(w.find("code-block-label").get_text(), "Text");
}

TEST(CodeBlock, ALongLineScrollsSidewaysWhileTheHeaderStays) {
  REQUIRE_DISPLAY();
  // 17 + 300 + 2 = 319 characters on one line, far more than fits in 480 pixels.
  const std::string longLine = "const message = \"" + std::string(300, 'x') + "\";";
  BlockWindow w(longLine, "javascript", 480, 240);
  auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(uitest::findByName(*w.root, "code-block-scroll"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_LE(w.block->get_allocated_width(), 480);
  // The upper bound is the full content width and the page size is the visible part, so a larger
  // upper bound means there is something to scroll.
  EXPECT_GT(scroll->get_hadjustment()->get_upper(), scroll->get_hadjustment()->get_page_size());
  const int copyX = uitest::findByName(*w.root, "code-block-copy")->get_allocation().get_x();
  // GTK clamps the value to upper minus page size, so this lands at the far right end.
  scroll->get_hadjustment()->set_value(scroll->get_hadjustment()->get_upper());
  uitest::settle();
  EXPECT_EQ(uitest::findByName(*w.root, "code-block-copy")->get_allocation().get_x(), copyX);
  uitest::screenshot(w.window, "code-block-long-line");
}

class CodeBlockCopy : public ::testing::TestWithParam<AppLocale> {};

TEST_P(CodeBlockCopy, PutsTheCodeAsWrittenOnTheClipboardAndConfirms) {
  REQUIRE_DISPLAY();
  // Set before the window is built, so the block's texts are made under the chosen language.
  L10n::choice = GetParam();
  const bool pt = GetParam() == AppLocale::pt;
  // The tab and the final newline tell the source from the displayed text, where a tab becomes
  // four blanks. Copying the label's text would fail the comparison below.
  BlockWindow w("def f():\n\treturn 1\n", "python", 520, 260);
  auto* copy = dynamic_cast<Gtk::Button*>(uitest::findByName(*w.root, "code-block-copy"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->get_tooltip_text(), pt ? "Copiar" : "Copy");
  // Both languages copy the same code, so without this text a clipboard left over from the first
  // run could satisfy the check in the second.
  Gtk::Clipboard::get()->set_text("before");
  // The press goes to the middle of the button, in coordinates of its own event window.
  ASSERT_TRUE(uitest::pressButton(copy->get_event_window()->gobj(), copy->get_allocated_width() / 2.0,
                                  copy->get_allocated_height() / 2.0));
  EXPECT_TRUE(uitest::waitFor([&] { return Gtk::Clipboard::get()->wait_for_text() == "def f():\n\treturn 1\n"; }));
  // The toast is looked up from root, not from the block, and polled for because it need not exist
  // right after the press.
  EXPECT_TRUE(uitest::waitFor([&] { return uitest::findByName(*w.root, "toast-message") != nullptr; }));
  auto* toast = dynamic_cast<Gtk::Label*>(uitest::findByName(*w.root, "toast-message"));
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->get_text(), pt ? "Copiado" : "Copied");
  uitest::settle();
  uitest::screenshot(w.window, pt ? "code-block-copied-pt" : "code-block-copied-en");
  // The choice is shared state that outlives this test, so it goes back to the system setting for
  // the tests that follow.
  L10n::choice = AppLocale::system;
}
INSTANTIATE_TEST_SUITE_P(Languages, CodeBlockCopy, ::testing::Values(AppLocale::pt, AppLocale::en));

// The name serves as both screenshot suffix and test name, so it must be unique and made of
// letters, digits or underscores. An empty tag stands for a block without a language.
struct Shot {
  const char* name;
  std::optional<std::string> tag;
  const char* code;
};

class CodeBlockShots : public ::testing::TestWithParam<Shot> {};

TEST_P(CodeBlockShots, Screenshot) {
  REQUIRE_DISPLAY();
  BlockWindow w(GetParam().code, GetParam().tag, 640, 440);
  // The lookup result is dereferenced unchecked, so each tag listed below must be one codeLanguage
  // knows. Without a tag the label still exists, but its text is empty.
  EXPECT_EQ(w.find("code-block-label").get_text(), GetParam().tag ? codeLanguage(*GetParam().tag)->label : "");
  uitest::screenshot(w.window, std::string("code-block-") + GetParam().name);
}

// The HTML sample also holds CSS, a script and a non-ASCII letter. The last argument names each
// case after its Shot, as in Languages/CodeBlockShots.Screenshot/zig, instead of by index.
INSTANTIATE_TEST_SUITE_P(
    Languages, CodeBlockShots,
    ::testing::Values(
        Shot{"python", "py",
             "from dataclasses import dataclass\n\n@dataclass\nclass File:\n    \"\"\"A file on disk.\"\"\"\n"
             "    path: str\n    size: int = 0\n\ndef largest(files, limit=3):\n"
             "    # biggest first\n    return sorted(files, key=lambda f: f.size, reverse=True)[:limit]\n"},
        Shot{"html", "html",
             "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n  <style>\n    body { color: #f2f3f5; }\n  </style>\n"
             "</head>\n<body>\n  <p class=\"note\">Olá</p>\n  <script>\n    const total = 40 + 2;\n"
             "    console.log(\"total\", total);\n  </script>\n</body>\n</html>"},
        Shot{"zig", "zig",
             "const std = @import(\"std\");\n\npub fn main() !void {\n    var total: u32 = 0;\n"
             "    for ([_]u32{ 1, 2, 3 }) |n| total += n;\n    std.debug.print(\"total: {d}\\n\", .{total});\n}"},
        Shot{"text", "txt", "Just words, no colours.\nA second line."},
        Shot{"untagged", std::nullopt, "git commit -m \"no tag\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvek
