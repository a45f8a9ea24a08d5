// Desktop integration of an AppImage run, in throw-away folders with stand-in desktop programs.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "appimage_integration.h"

namespace {

// Gives the whole file as bytes, or the text "(missing)" when it cannot be read. The lines()
// helper relies on that marker to treat an absent log as no program runs, and ownEntry() returns
// it when no entry was written.
std::string readFile(const std::string& path) {
  gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return "(missing)";
  std::string out(text, length);
  g_free(text);
  return out;
}

// Creates missing parent folders first, so tests can name deep paths directly. The assertion needs
// a void function and leaves only this helper: a failed write marks the test as failed, but the
// caller carries on.
void writeFile(const std::string& path, const std::string& text) {
  g_autofree gchar* dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0755);
  ASSERT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), gssize(text.size()), nullptr));
}

bool exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

// The entry that SetUp places in the share folder. Its Exec names the bare program, so a test can
// tell that the written entry had Exec replaced while TryExec was carried over.
const char kTemplate[] =
    "[Desktop Entry]\nType=Application\nName=Tolvek\nExec=tolvek %u\nTryExec=tolvek\n"
    "Icon=zentor.tolvek\nMimeType=x-scheme-handler/tolvek;\nStartupWMClass=zentor.tolvek\n";

class AppImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_autofree gchar* root = g_dir_make_tmp("tolvek-appimage-XXXXXX", nullptr);
    root_ = root;
    share_ = root_ + "/share";
    // Only named here, not created: a test can then prove that nothing was written by checking
    // that this folder does not exist.
    data_ = root_ + "/data";
    apps_ = data_ + "/applications";
    log_ = root_ + "/programs.log";
    writeFile(share_ + "/applications/zentor.tolvek.desktop", kTemplate);
    writeFile(share_ + "/icons/hicolor/48x48/apps/zentor.tolvek.png", "png bytes");
    writeFile(share_ + "/icons/hicolor/scalable/apps/zentor.tolvek.svg", "<svg/>");
    // Stand-ins for the two desktop programs: each writes its name and arguments to the log.
    for (const char* program : {"update-desktop-database", "xdg-mime"}) {
      std::string path = root_ + "/bin/" + program;
      // The script appends one line per run, made of its name and its arguments joined by spaces,
      // for example "xdg-mime default mine.desktop x-scheme-handler/tolvek". Appending lets both
      // programs share one log.
      writeFile(path, std::string("#!/bin/sh\necho \"") + program + " $*\" >> '" + log_ + "'\n");
      // Without the execute bit, the search along PATH would pass over the script.
      g_chmod(path.c_str(), 0755);
    }
    oldPath_ = g_getenv("PATH") ? g_getenv("PATH") : "";
    g_setenv("PATH", (root_ + "/bin:" + oldPath_).c_str(), TRUE);
    // The space in the folder name means the path works in an Exec line only when it is quoted.
    appimage_ = root_ + "/My Apps/Tolvek-1.0.AppImage";
    writeFile(appimage_, "elf");
    g_setenv("APPIMAGE", appimage_.c_str(), TRUE);
  }
  void TearDown() override {
    g_setenv("PATH", oldPath_.c_str(), TRUE);
    g_unsetenv("APPIMAGE");
    std::string cmd = "rm -rf '" + root_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }

  void integrate() { tolvek_integrate_appimage_into(share_.c_str(), data_.c_str()); }
  // The log once both programs have written, or after a short wait when none should run.
  std::vector<std::string> programs(size_t expected) {
    // Times are in microseconds: up to 30 seconds when lines are expected, 0.3 seconds when none
    // are. The programs may still be running after the integration call returns, so the log has to
    // be polled.
    const gint64 until = g_get_monotonic_time() + (expected ? 30000000 : 300000);
    // With expected 0 the loop runs for its full time, since an empty log at the start proves
    // nothing. Otherwise it stops as soon as enough lines are there.
    while (g_get_monotonic_time() < until && (!expected || lines().size() < expected))
      g_usleep(20000);
    return lines();
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::string text = readFile(log_);
    if (text == "(missing)") return out;
    gchar** parts = g_strsplit(text.c_str(), "\n", -1);
    for (gchar** p = parts; *p; ++p)
      if (**p) out.emplace_back(*p);
    g_strfreev(parts);
    // Sorted so that comparisons do not depend on which program wrote first; expected lists must
    // be in alphabetical order too.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string ownEntry() { return readFile(apps_ + "/zentor.tolvek.desktop"); }
  // Adds an entry under any file name, with the product's name and, unless told otherwise, its
  // link scheme. Callers quote the path in exec themselves.
  void productEntry(const std::string& name, const std::string& exec,
                    const std::string& mime = "x-scheme-handler/tolvek;") {
    writeFile(apps_ + "/" + name, "[Desktop Entry]\nName=Tolvek\nExec=" + exec + "\nMimeType=" + mime + "\n");
  }

  std::string root_, share_, data_, apps_, log_, appimage_, oldPath_;
};

}  // namespace

TEST_F(AppImageTest, WritesTheEntryAndIconsOnceAndRunsTheProgramsOnlyWhenSomethingChanged) {
  integrate();
  EXPECT_NE(ownEntry().find("Exec=\"" + appimage_ + "\" %u\n"), std::string::npos) << ownEntry();
  EXPECT_NE(ownEntry().find("TryExec=tolvek\n"), std::string::npos);
  EXPECT_EQ(readFile(data_ + "/icons/hicolor/48x48/apps/zentor.tolvek.png"), "png bytes");
  EXPECT_EQ(readFile(data_ + "/icons/hicolor/scalable/apps/zentor.tolvek.svg"), "<svg/>");
  // The share folder of the fixture has no 16x16 icon, so none may turn up in the data folder.
  EXPECT_FALSE(exists(data_ + "/icons/hicolor/16x16/apps/zentor.tolvek.png"));
  EXPECT_EQ(programs(2), (std::vector<std::string>{
                             "update-desktop-database " + apps_,
                             "xdg-mime default zentor.tolvek.desktop x-scheme-handler/tolvek"}));
  // Clearing the log makes a line after the second call proof of a new run. The second call meets
  // the same image and the same files, so it must leave the programs alone.
  g_unlink(log_.c_str());
  integrate();
  EXPECT_TRUE(programs(0).empty());
}

TEST_F(AppImageTest, NothingHappensWithoutAnAppImageATemplateOrASafePath) {
  g_unsetenv("APPIMAGE");
  integrate();
  g_setenv("APPIMAGE", appimage_.c_str(), TRUE);
  tolvek_integrate_appimage_into(nullptr, data_.c_str());
  tolvek_integrate_appimage_into((root_ + "/nowhere").c_str(), data_.c_str());
  // A desktop entry holds one value per line, so a line break in the path would end Exec early and
  // start a line of its own.
  g_setenv("APPIMAGE", (root_ + "/evil\n.AppImage").c_str(), TRUE);
  integrate();
  // One check covers all four calls: had one of them written an entry or an icon, the data folder
  // would exist.
  EXPECT_FALSE(exists(data_));
  EXPECT_TRUE(programs(0).empty());
}

TEST_F(AppImageTest, StaleEntriesGoOtherLiveAppImagesStayAndForeignEntriesAreIgnored) {
  const std::string other = root_ + "/Other.AppImage";
  // This file must really exist, because its presence is what sets other.desktop apart from
  // old.desktop.
  writeFile(other, "elf");
  productEntry("old.desktop", "\"/gone/Tolvek-0.9.AppImage\" %u");
  productEntry("other.desktop", "\"" + other + "\" %u");
  // The image is gone here too, but the entry does not handle the product's link scheme, so it
  // must be left alone.
  productEntry("foreign.desktop", "\"/gone/Tolvek-0.8.AppImage\" %u", "text/plain;");
  productEntry("relative.desktop", "Tolvek-0.7.AppImage %u");
  integrate();
  EXPECT_FALSE(exists(apps_ + "/old.desktop"));
  EXPECT_TRUE(exists(apps_ + "/other.desktop"));
  EXPECT_TRUE(exists(apps_ + "/foreign.desktop"));
  EXPECT_TRUE(exists(apps_ + "/relative.desktop"));  // only absolute paths may be judged stale
  EXPECT_NE(ownEntry(), "(missing)");
  EXPECT_EQ(programs(2).size(), 2u);
}

TEST_F(AppImageTest, EntryThatStartsThisAppImageThroughALinkIsReused) {
  const std::string link = root_ + "/linked.AppImage";
  ASSERT_EQ(symlink(appimage_.c_str(), link.c_str()), 0);
  // Left over from an earlier run. It must go once mine.desktop is found to start the same file,
  // or the menu would offer the program twice.
  writeFile(apps_ + "/zentor.tolvek.desktop", "old own entry");
  productEntry("mine.desktop", "\"" + link + "\" %u");
  integrate();
  EXPECT_FALSE(exists(apps_ + "/zentor.tolvek.desktop"));
  EXPECT_TRUE(exists(apps_ + "/mine.desktop"));
  // The link handler must be the reused entry, not the usual file name, which no longer exists.
  EXPECT_EQ(programs(2), (std::vector<std::string>{
                             "update-desktop-database " + apps_,
                             "xdg-mime default mine.desktop x-scheme-handler/tolvek"}));
}

TEST_F(AppImageTest, ExecQuotesShellCharactersAndPercentSigns) {
  // Two layers of escaping add up. Quoting in Exec puts a backslash before $, a backquote, a
  // double quote or a backslash; the key file format then doubles each backslash. So $ ends up
  // behind two backslashes, and one backslash becomes four. A percent sign is doubled instead,
  // which keeps 100%u from being read as a field code.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/a b/T.AppImage", "Exec=\"/opt/a b/T.AppImage\" %u"},
      {"/opt/$HOME/T.AppImage", "Exec=\"/opt/\\\\$HOME/T.AppImage\" %u"},
      {"/opt/`id`/T.AppImage", "Exec=\"/opt/\\\\`id\\\\`/T.AppImage\" %u"},
      {"/opt/q\"uote/T.AppImage", "Exec=\"/opt/q\\\\\"uote/T.AppImage\" %u"},
      {"/opt/back\\slash/T.AppImage", "Exec=\"/opt/back\\\\\\\\slash/T.AppImage\" %u"},
      {"/opt/100%u/T.AppImage", "Exec=\"/opt/100%%u/T.AppImage\" %u"},
  };
  // Each round overwrites the same entry, so the file left for the check below is that of the last
  // case, /opt/100%u/T.AppImage.
  for (const auto& [path, line] : cases) {
    g_setenv("APPIMAGE", path, TRUE);
    integrate();
    EXPECT_NE(ownEntry().find(std::string(line) + "\n"), std::string::npos) << ownEntry();
  }
  // Read back as a desktop entry, the command starts exactly that file.
  g_autoptr(GKeyFile) file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, (apps_ + "/zentor.tolvek.desktop").c_str(),
                                        G_KEY_FILE_NONE, nullptr));
  // Reading the string undoes the key file's own escaping only; the quotes and the doubled percent
  // sign belong to Exec and remain.
  g_autofree gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  EXPECT_STREQ(exec, "\"/opt/100%%u/T.AppImage\" %u");
}

TEST_F(AppImageTest, TemplateWithoutExecGetsOne) {
  writeFile(share_ + "/applications/zentor.tolvek.desktop",
            "[Desktop Entry]\nName=Tolvek\nMimeType=x-scheme-handler/tolvek;\n");
  integrate();
  g_autoptr(GKeyFile) file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, (apps_ + "/zentor.tolvek.desktop").c_str(),
                                        G_KEY_FILE_NONE, nullptr));
  g_autofree gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  EXPECT_EQ(std::string(exec ? exec : ""), "\"" + appimage_ + "\" %u");
}

TEST_F(AppImageTest, TheProgramsOwnShareFolderGivesACompleteEntryAndEveryIcon) {
  // Uses the share folder beside the built program instead of the fixture's small one, so this
  // test checks the files that are actually shipped.
  g_autofree gchar* programDir = g_path_get_dirname(TOLVEK_PROGRAM);
  g_autofree gchar* share = g_build_filename(programDir, "share", nullptr);
  tolvek_integrate_appimage_into(share, data_.c_str());

  g_autoptr(GKeyFile) file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, (apps_ + "/zentor.tolvek.desktop").c_str(),
                                        G_KEY_FILE_NONE, nullptr));
  // An absent key reads as "(none)", which lets the checks below tell it from an empty value.
  auto text = [&](const char* key) {
    g_autofree gchar* value = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
    return std::string(value ? value : "(none)");
  };
  EXPECT_EQ(text("Exec"), "\"" + appimage_ + "\" %u");
  EXPECT_EQ(text("Name"), "Tolvek");
  EXPECT_EQ(text("StartupWMClass"), "zentor.tolvek");
  EXPECT_EQ(text("Icon"), "zentor.tolvek");
  // A TryExec naming a program off the search path would hide the entry.
  EXPECT_EQ(text("TryExec"), "(none)");
  g_auto(GStrv) mime = g_key_file_get_string_list(file, "Desktop Entry", "MimeType", nullptr, nullptr);
  ASSERT_NE(mime, nullptr);
  EXPECT_TRUE(g_strv_contains(mime, "x-scheme-handler/tolvek"));

  // Each icon is decoded and measured, so a damaged image or one stored under the wrong size
  // fails, not just a missing file.
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    const std::string path = data_ + "/icons/hicolor/" + dir + "/apps/zentor.tolvek.png";
    g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    ASSERT_NE(icon, nullptr) << path;
    EXPECT_EQ(gdk_pixbuf_get_width(icon), size);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), size);
  }
  EXPECT_TRUE(exists(data_ + "/icons/hicolor/scalable/apps/zentor.tolvek.svg"));
  EXPECT_TRUE(exists(data_ + "/icons/hicolor/symbolic/apps/zentor.tolvek-symbolic.svg"));
  EXPECT_EQ(programs(2).size(), 2u);
}
