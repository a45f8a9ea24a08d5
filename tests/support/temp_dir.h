// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

#include <glib.h>

namespace tolvek {

class TempDir {
 public:
  TempDir() {
    GError* err = nullptr;
    gchar* p = g_dir_make_tmp("tolvek-test-XXXXXX", &err);
    if (!p) {
      std::string m = err ? err->message : "g_dir_make_tmp";
      g_clear_error(&err);
      throw std::runtime_error(m);
    }
    path_ = p;
    g_free(p);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& s) const { return path_ / s; }

 private:
  std::filesystem::path path_;
};

}  // namespace tolvek
