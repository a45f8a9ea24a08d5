// The tests' main owns GLib's one log writer; a test that wants to see log lines taps it.
#pragma once

#include <glib.h>

namespace tolvek::test {
// Every structured log line goes to `tap` too (its answer is ignored); nullptr removes it.
void setLogTap(GLogWriterFunc tap);
}  // namespace tolvek::test
