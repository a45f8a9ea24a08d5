// The generated registry: the grammars that the build exports from the highlighter package
// (languages.g.cpp is written into the build folder by grammars/export.js, never committed).
#pragma once

#include "core/highlight/grammar.h"

#include <map>
#include <string>

namespace tolvek {

// kHighlightLanguages: registry id -> factory of that id's grammar (each call builds a new one).
const std::map<std::string, GrammarFactory, std::less<>>& highlightLanguages();
// The name each of those grammars declares (the grammars without one are left out).
const std::map<std::string, std::string, std::less<>>& highlightLanguageNames();

}  // namespace tolvek
