// AppHost: what the engine handed to the application's entry point, kept for the whole run.
#pragma once

#include <string>
#include <vector>

#include "tolvek_embedder/app_entry.h"

namespace tolvek::embed {

struct AppHost {
  std::vector<std::string> arguments;
  GtkContainer* view = nullptr;
  FlBinaryMessenger* messenger = nullptr;
  FlTextureRegistrar* textureRegistrar = nullptr;
  bool alternativeRenderer = true;

  static AppHost fromEntry(const TolvekAppEntry* entry);

  // The host of this process once the entry point has run (the application's subsystems reach
  // the messenger and the textures through it); nullptr before.
  static AppHost* current();
  static void setCurrent(AppHost host);
};

}  // namespace tolvek::embed
