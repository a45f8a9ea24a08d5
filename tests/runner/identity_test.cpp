/*
 * Checks how the runner derives its identity from the data folder: the application id, the
 * normalised folder path and the lock that keeps a second holder out. Different spellings of one
 * folder have to lead to the same id, and the runner's path must match the one the application
 * library computes, or the two would disagree about which profile is in use. The remaining tests
 * cover the search for the share folder and the GDK_GL default. Several tests set environment
 * variables of the whole process and unset them again at the end.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/store/app_dirs.h"
#include "my_application.h"

namespace {

// Creates the given folders under a new temporary root and returns that root; parents are made as
// needed, so "bin/share/icons" alone yields all three levels.
std::string makeTree(const std::vector<std::string>& dirs) {
  g_autofree gchar* root = g_dir_make_tmp("tolvek-share-XXXXXX", nullptr);
  for (const auto& d : dirs) {
    g_autofree gchar* path = g_build_filename(root, d.c_str(), nullptr);
    g_mkdir_with_parents(path, 0755);
  }
  return root;
}

// Turns a null result into "(none)", so that a failed search can be compared and printed like a
// path.
std::string found(const std::string& exe) {
  g_autofree gchar* dir = my_application_find_share_dir(exe.c_str());
  return dir ? dir : "(none)";
}

}  // namespace

TEST(ApplicationId, OneIdPerDataFolderHoweverItIsSpelt) {
  // An unset and an empty setting both give the plain id without a digest. Five spellings of
  // /data/a share one id, while /data/b gets another.
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, "zentor.tolvek"},
      {"", "zentor.tolvek"},
      // The digest is that of the normalised folder: "/data/a".
      {"/data/a", "zentor.tolvek.d59f7a0b8980a"},
      {"/data/a/", "zentor.tolvek.d59f7a0b8980a"},
      {"//data//./a//", "zentor.tolvek.d59f7a0b8980a"},
      {"/data/b/../a", "zentor.tolvek.d59f7a0b8980a"},
      {"/../data/a", "zentor.tolvek.d59f7a0b8980a"},
      {"/data/b", "zentor.tolvek.d30f5700c74d6"},
  };
  for (const auto& [value, id] : cases) {
    g_autofree gchar* got = my_application_id_for(value);
    EXPECT_EQ(got, id) << (value ? value : "(unset)");
    // GApplication accepts only well-formed ids, so the suffix must keep the whole id valid.
    EXPECT_TRUE(g_application_id_is_valid(got));
  }
}

TEST(DataFolder, NormalisedAsTheApplicationLibraryNamesItsProfiles) {
  // Both sides are computed from the same input, so a change to only one of the two normalisers
  // fails here. The inputs include climbing above the root, the root itself, a space, a non-ASCII
  // letter and names that merely begin with a dot.
  for (const char* setting : {"/data/a", "/data/a/", "//data//./a//", "/data/b/../a", "/../x/..",
                              "/", "/data/a b/ç/", "/data/..a/.b/"}) {
    g_autofree gchar* folder = my_application_data_dir_for(setting);
    EXPECT_EQ(folder, tolvek::normalizePathText(setting)) << setting;
  }
  // A relative folder is taken from the working directory, as the application opens it.
  g_autofree gchar* cwd = g_get_current_dir();
  // The "." is dropped and "b/.." cancels out, which leaves profile/a below the working directory.
  g_autofree gchar* relative = my_application_data_dir_for("profile/./b/../a/");
  EXPECT_EQ(relative, tolvek::normalizePathText(std::string(cwd) + "/profile/a"));
  // Without a setting: the default profile in the user's data directory.
  g_autofree gchar* fallback = my_application_data_dir_for(nullptr);
  g_autofree gchar* empty = my_application_data_dir_for("");
  g_autofree gchar* expected = g_build_filename(g_get_user_data_dir(), "tolvek", nullptr);
  EXPECT_EQ(fallback, tolvek::normalizePathText(expected));
  EXPECT_STREQ(empty, fallback);
}

TEST(DataFolder, OneLockHolderAtATime) {
  g_autofree gchar* root = g_dir_make_tmp("tolvek-lock-XXXXXX", nullptr);
  const std::string folder = std::string(root) + "/profiles/a";  // not there yet: it is created
  g_autoptr(GError) error = nullptr;
  // Success gives an open descriptor that stands for the lock: the caller must keep it open for as
  // long as it needs the folder, and closing it releases the lock.
  const int first = my_application_lock_data_dir(folder.c_str(), &error);
  ASSERT_GE(first, 0) << error->message;
  EXPECT_TRUE(g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR));

  // Another descriptor, as another process would open it, finds the folder taken.
  EXPECT_EQ(my_application_lock_data_dir(folder.c_str(), &error), -1);
  ASSERT_NE(error, nullptr);
  // The error code sets a folder in use apart from other failures, and the message must name the
  // folder.
  EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_BUSY));
  EXPECT_NE(std::string(error->message).find(folder), std::string::npos) << error->message;
  // A GError has to be null again before its address is passed to another call.
  g_clear_error(&error);

  // Once the holder lets go, the next one gets it.
  close(first);
  const int next = my_application_lock_data_dir(folder.c_str(), &error);
  EXPECT_GE(next, 0);
  if (next >= 0) close(next);

  // A folder that cannot exist is an error, but not a held lock.
  const std::string file = std::string(root) + "/plain-file";
  ASSERT_TRUE(g_file_set_contents(file.c_str(), "x", 1, nullptr));
  // A plain file cannot contain a folder, so creation fails before there is anything to lock.
  EXPECT_EQ(my_application_lock_data_dir((file + "/a").c_str(), &error), -1);
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_BUSY));
}

TEST(ApplicationId, NewApplicationUsesTheVariableAndKeepsTheProgramName) {
  // Has to be set before the application is created, since the id is expected to be fixed by then.
  g_setenv("TOLVEK_DATA_DIR", "/data/a", TRUE);
  MyApplication* app = my_application_new();
  EXPECT_STREQ(g_application_get_application_id(G_APPLICATION(app)), "zentor.tolvek.d59f7a0b8980a");
  EXPECT_EQ(g_application_get_flags(G_APPLICATION(app)),
            G_APPLICATION_HANDLES_OPEN | G_APPLICATION_HANDLES_COMMAND_LINE);
  EXPECT_STREQ(g_get_prgname(), "zentor.tolvek");
  g_object_unref(app);
  g_unsetenv("TOLVEK_DATA_DIR");
}

TEST(ShareDirectory, BesideTheProgramFirstThenOneFolderUp) {
  // Both places qualify here, so the result shows which one wins.
  std::string beside = makeTree({"bin/share/icons", "share/icons"});
  EXPECT_EQ(found(beside + "/bin/tolvek"), beside + "/bin/share");
  std::string above = makeTree({"bin", "share/icons"});
  // The result keeps the ".." as it was joined; a change that tidies the path would fail this
  // comparison.
  EXPECT_EQ(found(above + "/bin/tolvek"), above + "/bin/../share");
  // A share folder counts only when it contains an icons folder.
  std::string onlyShare = makeTree({"bin/share", "share"});  // no icons folder anywhere
  EXPECT_EQ(found(onlyShare + "/bin/tolvek"), "(none)");
  g_autofree gchar* none = my_application_find_share_dir(nullptr);
  EXPECT_EQ(none, nullptr);
}

TEST(GlProbe, OffUnlessTheUserChoseASetting) {
  g_unsetenv("GDK_GL");
  my_application_disable_gl_probe();
  EXPECT_STREQ(g_getenv("GDK_GL"), "disable");
  // A value that is already set must survive the call.
  g_setenv("GDK_GL", "always", TRUE);
  my_application_disable_gl_probe();
  EXPECT_STREQ(g_getenv("GDK_GL"), "always");
  g_unsetenv("GDK_GL");
}
