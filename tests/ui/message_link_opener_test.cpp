// Links leaving the program: GIO's default handler of the scheme, found through the desktop's
// own files (a handler of this test's, registered in a private data folder), never a shell.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "ui/composer/message_link_opener.h"
#include "ui_test_util.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;

#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// A private desktop: a handler for https links that writes the link it got to a file.
struct FakeDesktop {
  fs::path root = fs::temp_directory_path() / ("tolvek-links-" + std::to_string(::getpid()));
  fs::path seen = root / "seen.txt";
  FakeDesktop() {
    fs::create_directories(root / "data/applications");
    fs::create_directories(root / "config");
    const fs::path handler = root / "handler";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << seen.string() << "'\n";
    fs::permissions(handler, fs::perms::owner_all);
    std::ofstream(root / "data/applications/tolvek-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(root / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=tolvek-test-browser.desktop\n";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
  }
  ~FakeDesktop() { fs::remove_all(root); }
  std::string lines() const {
    std::ifstream in(seen);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST(MessageLinkOpener, OwnWebPagesOpenInTheDefaultBrowserAndFileLinksAreRefused) {
  FakeDesktop desk;
  // GLib reads the desktop's folders once per process; CTest runs every test case in its own.
  if (g_get_user_data_dir() != (desk.root / "data").string()) GTEST_SKIP() << "needs a process of its own";
  REQUIRE_DISPLAY();
  Gtk::Window window;
  Gtk::Label label("x");
  window.add(label);
  uitest::showAndWait(window, 200, 100);

  std::vector<std::string> toasts;
  int questions = 0;
  MessageLinkHooks hooks;
  hooks.toast = [&](const std::string& t) { toasts.push_back(t); };
  hooks.confirm = [&](std::string, std::string, std::string, std::string) -> Task<bool> {
    ++questions;
    co_return true;
  };
  openMessageLinkFrom(label, "https://help.tolvek.app/start?x=1", hooks);
  EXPECT_TRUE(uitest::waitFor([&] { return desk.lines().find("https://help.tolvek.app/start?x=1\n") != std::string::npos; }))
      << desk.lines();
  EXPECT_EQ(questions, 0);

  openMessageLinkFrom(label, "https://example.org/page", hooks);
  EXPECT_TRUE(uitest::waitFor([&] { return desk.lines().find("https://example.org/page\n") != std::string::npos; }));
  EXPECT_EQ(questions, 1);

  openMessageLinkFrom(label, "file:///etc/passwd", hooks);
  uitest::settle();
  EXPECT_EQ(toasts.size(), 1u);
  EXPECT_EQ(desk.lines().find("file:"), std::string::npos);
}

}  // namespace
}  // namespace tolvek
