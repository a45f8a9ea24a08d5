// The demo account signed in on the fake homeserver, the root view showing the shell: the world
// of the chat view's display tests.
#pragma once

#include "app_harness.h"

namespace tolvek {

// The demo account signed in, the root view showing the shell.
struct ChatApp : DemoApp {
  explicit ChatApp(AppLocale lang, int width = 1120, int height = 740) : DemoApp(Options{lang, width, height, true, false, {}}) {}
};

}  // namespace tolvek
