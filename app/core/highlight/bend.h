// Our grammar for Bend (registered as "bend", aliases bend and bend2), in the highlighter's
// data form. Each call builds a new grammar.
#pragma once

#include "core/highlight/grammar.h"

namespace tolvek {

GrammarPtr langBend();

}  // namespace tolvek
