// PCRE2 wrapper. Patterns are UTF-8 with UTF mode on; \b, \w, \d and \s are ASCII unless the
// pattern is compiled with Regex::UnicodeClasses. Offsets are byte offsets into the subject.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

struct RegexMatch {
  struct Group {
    size_t begin = 0, end = 0;
    bool matched = false;
  };
  std::string_view subject;
  std::vector<Group> groups;  // groups[0] is the whole match

  size_t begin() const { return groups[0].begin; }
  size_t end() const { return groups[0].end; }
  bool has(size_t i) const { return i < groups.size() && groups[i].matched; }
  // The text of group i ("" when it did not take part).
  std::string_view group(size_t i = 0) const {
    return has(i) ? subject.substr(groups[i].begin, groups[i].end - groups[i].begin) : std::string_view{};
  }
  std::string str(size_t i = 0) const { return std::string(group(i)); }
};

class Regex {
 public:
  enum Flags : unsigned {
    None = 0,
    CaseInsensitive = 1,
    Multiline = 2,
    DotAll = 4,
    UnicodeClasses = 8,  // \w, \d, \s, \b and POSIX classes by Unicode properties
  };

  // Throws std::invalid_argument with PCRE2's message when the pattern does not compile.
  explicit Regex(std::string_view pattern, unsigned flags = None);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // Whole subject matches.
  bool fullMatch(std::string_view subject) const;
  // Any match anywhere.
  bool contains(std::string_view subject) const { return bool(search(subject)); }
  // First match at or after byte offset start.
  std::optional<RegexMatch> search(std::string_view subject, size_t start = 0) const;
  // A match that begins exactly at start (anchored there).
  std::optional<RegexMatch> matchAt(std::string_view subject, size_t start) const;
  std::vector<RegexMatch> findAll(std::string_view subject) const;
  // Replaces every match with fn(match).
  std::string replaceAll(std::string_view subject, const std::function<std::string(const RegexMatch&)>& fn) const;
  // Replaces every match with a template where $0..$9 stand for groups ("$$" is a dollar).
  std::string replaceAll(std::string_view subject, std::string_view templ) const;
  size_t groupCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvek
