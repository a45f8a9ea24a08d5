// revealFile: shows a file in the desktop's file manager. Inside a Flatpak sandbox through the
// portal's OpenDirectory, elsewhere through org.freedesktop.FileManager1.ShowItems; when that
// does not work, `xdg-open` on the file's folder (started with an argument vector, never a
// shell). Never throws; every attempt is logged under "reveal".
#pragma once

#include <functional>
#include <string>

#include "base/task.h"

namespace tolvek {

// The ways a Linux desktop offers, each true when it opened the folder (may throw).
struct LinuxRevealSteps {
  std::function<bool()> inFlatpak;
  std::function<Task<bool>(std::string path)> portal;
  std::function<Task<bool>(std::string path)> fileManager;
  std::function<Task<bool>(std::string folder)> xdgOpen;
  // The steps of this machine: "/.flatpak-info", the session bus, `xdg-open` from PATH.
  static LinuxRevealSteps system();
};

Task<bool> revealFile(std::string path);
Task<bool> revealFile(std::string path, LinuxRevealSteps steps);

}  // namespace tolvek
