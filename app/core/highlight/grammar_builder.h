// Small helpers for writing grammars of our own in the highlighter's data form.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <string>
#include <vector>

namespace tolvek::grammar {

inline boost::json::array words(const std::vector<std::string>& list) {
  boost::json::array out;
  for (const auto& w : list) out.emplace_back(w);
  return out;
}

// "(?!(?:a|b|c)\b)": refuses any of `list` followed by a word boundary.
inline std::string notAnyOf(const std::vector<std::string>& list) {
  std::string out = "(?!(?:";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? "|" : "") + list[i];
  return out + ")\\b)";
}

inline boost::json::object matchMode(const std::string& pattern, const std::string& scope, int relevance) {
  boost::json::object m{{"match", pattern}, {"relevance", relevance}};
  if (!scope.empty()) m["scope"] = scope;
  return m;
}

}  // namespace tolvek::grammar
