// Our grammar for Zig (registered as "zig"), in the highlighter's data form. Each call builds a
// new grammar.
#pragma once

#include "core/highlight/grammar.h"

namespace tolvek {

GrammarPtr langZig();

}  // namespace tolvek
