// The demo server's folder: where its state is read from at start and written to, crash-safely
// and a moment after each change, while it runs. One server at a time may use a folder.
#pragma once

#include <cstdint>
#include <filesystem>

#include <glib.h>

namespace tolvek::fake {
class FakeHomeserver;
}

namespace tolvek::demo {

class DemoStateFolder {
 public:
  // Takes the folder's lock (creating the folder); throws std::runtime_error when another
  // server holds it.
  explicit DemoStateFolder(std::filesystem::path dir);
  ~DemoStateFolder();
  DemoStateFolder(const DemoStateFolder&) = delete;
  DemoStateFolder& operator=(const DemoStateFolder&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  // The port the server listened on last time, so a restart keeps the address the program's
  // stored session points at; 0 when none is known.
  uint16_t rememberedPort() const;
  void rememberPort(uint16_t port);
  // Reads the saved state into the server; false when the folder holds none yet.
  bool load(fake::FakeHomeserver& hs);
  // From now on every change of hs is saved a moment later (changes close together are saved
  // once). hs must outlive the folder's saving: flush() before it goes.
  void saveChanges(fake::FakeHomeserver& hs);
  // Writes what is pending now (at exit) and stops saving.
  void flush();

 private:
  void save();
  static gboolean onTimer(gpointer self);

  fake::FakeHomeserver* hs_ = nullptr;
  std::filesystem::path dir_;
  int lockFd_ = -1;
  guint timer_ = 0;
  bool dirty_ = false;
};

// The folder the demo server uses when none is given: "tolvek-demo" in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share).
std::filesystem::path defaultDemoStateDir();

}  // namespace tolvek::demo
