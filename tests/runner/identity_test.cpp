#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <string>

#include "my_application.h"

namespace {

std::string makeTree(const std::vector<std::string>& dirs) {
  g_autofree gchar* root = g_dir_make_tmp("tolvek-share-XXXXXX", nullptr);
  for (const auto& d : dirs) {
    g_autofree gchar* path = g_build_filename(root, d.c_str(), nullptr);
    g_mkdir_with_parents(path, 0755);
  }
  return root;
}

std::string found(const std::string& exe) {
  g_autofree gchar* dir = my_application_find_share_dir(exe.c_str());
  return dir ? dir : "(none)";
}

}  // namespace

TEST(ApplicationId, OneIdPerDataDirectoryValueByteForByte) {
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, "zentor.tolvek"},
      {"", "zentor.tolvek"},
      {"/data/a", "zentor.tolvek.d59f7a0b8980a"},
      {"/data/a/", "zentor.tolvek.dfb31e51084fa"},
  };
  for (const auto& [value, id] : cases) {
    g_autofree gchar* got = my_application_id_for(value);
    EXPECT_EQ(got, id) << (value ? value : "(unset)");
    EXPECT_TRUE(g_application_id_is_valid(got));
  }
}

TEST(ApplicationId, NewApplicationUsesTheVariableAndKeepsTheProgramName) {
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
  std::string beside = makeTree({"bin/share/icons", "share/icons"});
  EXPECT_EQ(found(beside + "/bin/tolvek"), beside + "/bin/share");
  std::string above = makeTree({"bin", "share/icons"});
  EXPECT_EQ(found(above + "/bin/tolvek"), above + "/bin/../share");
  std::string onlyShare = makeTree({"bin/share", "share"});  // no icons folder anywhere
  EXPECT_EQ(found(onlyShare + "/bin/tolvek"), "(none)");
  g_autofree gchar* none = my_application_find_share_dir(nullptr);
  EXPECT_EQ(none, nullptr);
}

TEST(GlProbe, OffUnlessTheUserChoseASetting) {
  g_unsetenv("GDK_GL");
  my_application_disable_gl_probe();
  EXPECT_STREQ(g_getenv("GDK_GL"), "disable");
  g_setenv("GDK_GL", "always", TRUE);
  my_application_disable_gl_probe();
  EXPECT_STREQ(g_getenv("GDK_GL"), "always");
  g_unsetenv("GDK_GL");
}
