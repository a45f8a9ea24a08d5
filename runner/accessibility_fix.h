// Answers position and size queries on the view's application accessible from the view's own
// GTK accessible, computed locally.
#pragma once

#include "tolvek_embedder/fl_view.h"

void tolvek_accessibility_fix(FlView* view);
// One tick of the timer that waits for the accessible class: answers whether polling goes on.
gboolean tolvek_accessibility_fix_tick(void);
