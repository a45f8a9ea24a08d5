// The program's own links reaching the deep-link receiver: the product link the program was
// started with, and the links that later launches hand to the running program.
#pragma once

#include <string>
#include <vector>

#include "tolvek_embedder/fl_binary_messenger.h"

namespace tolvek {

// Starts the receiver and feeds its platform link stream from the "zentor/app_links" channel on
// messenger. The first product link among arguments follows from the main loop, once the
// application's start-up (which runs inside the entry point) has put its listeners in place.
// Later calls replace the earlier feed.
void startPlatformLinks(FlBinaryMessenger* messenger, const std::vector<std::string>& arguments);

}  // namespace tolvek
