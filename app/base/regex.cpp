// Compiles a pattern once into a PCRE2 code object and matches it against byte strings. The
// matching methods all end in run(), which differs between them only in start offset and anchoring
// options and copies PCRE2's offsets into a RegexMatch. findAll repeats search, and both
// replaceAll forms build on findAll. Matches hold a view of the subject, so the subject's text
// must outlive them.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "base/regex.h"

#include <stdexcept>

#include <pcre2.h>

namespace tolvek {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  ~Impl() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
  // With PCRE2_MATCH_INVALID_UTF a subject containing broken UTF-8 is still searched instead of
  // failing with an error.
  uint32_t opts = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (flags & CaseInsensitive) opts |= PCRE2_CASELESS;
  if (flags & Multiline) opts |= PCRE2_MULTILINE;
  if (flags & DotAll) opts |= PCRE2_DOTALL;
  if (flags & UnicodeClasses) opts |= PCRE2_UCP;
  int err = 0;
  PCRE2_SIZE off = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), opts, &err, &off, nullptr);
  if (!impl_->code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw std::invalid_argument("regex: " + std::string(reinterpret_cast<char*>(buf)) + " at " + std::to_string(off) +
                                " in " + std::string(pattern));
  }
  // The result is ignored because JIT is only a speed-up: without it pcre2_match falls back to the
  // interpreter.
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

size_t Regex::groupCount() const {
  uint32_t n = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &n);
  return n;
}

namespace {
std::optional<RegexMatch> run(pcre2_code* code, std::string_view subject, size_t start, uint32_t opts) {
  // A start equal to the size is allowed, so an empty match at the very end can be found.
  if (start > subject.size()) return std::nullopt;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, opts, md, nullptr);
  if (rc < 0) {
    pcre2_match_data_free(md);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(rc, buf, sizeof buf);
    throw std::runtime_error("regex match: " + std::string(reinterpret_cast<char*>(buf)));
  }
  // The count comes from the pattern, not from this match, so groups has a slot for each group.
  // For (a)|(b) on "b" it is 3: group 1 stays unmatched and group 2 is 0 to 1.
  uint32_t n = pcre2_get_ovector_count(md);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  RegexMatch m;
  m.subject = subject;
  m.groups.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (ov[2 * i] != PCRE2_UNSET) m.groups[i] = {ov[2 * i], ov[2 * i + 1], true};
  }
  pcre2_match_data_free(md);
  return m;
}
}  // namespace

// Anchoring the end makes PCRE2 backtrack into other alternatives: a|ab matches the whole of "ab".
bool Regex::fullMatch(std::string_view subject) const {
  auto m = run(impl_->code, subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
  return m.has_value();
}

std::optional<RegexMatch> Regex::search(std::string_view subject, size_t start) const {
  return run(impl_->code, subject, start, 0);
}

// The whole subject is passed, not a substring, so \b and lookbehind still see the text before
// start: \bbar fails at 3 in "foobar".
std::optional<RegexMatch> Regex::matchAt(std::string_view subject, size_t start) const {
  return run(impl_->code, subject, start, PCRE2_ANCHORED);
}

std::vector<RegexMatch> Regex::findAll(std::string_view subject) const {
  std::vector<RegexMatch> out;
  size_t pos = 0;
  // For a* on "baac" this finds 0-0, 1-3, 3-3 and 4-4; the last empty match moves pos to 5 and
  // ends the loop.
  while (pos <= subject.size()) {
    auto m = search(subject, pos);
    if (!m) break;
    size_t next = m->end();
    if (m->end() == m->begin()) {
      // Empty match: step over one whole code point.
      next = m->end() + 1;
      while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
    }
    out.push_back(std::move(*m));
    pos = next;
  }
  return out;
}

std::string Regex::replaceAll(std::string_view subject, const std::function<std::string(const RegexMatch&)>& fn) const {
  std::string out;
  size_t last = 0;
  for (const auto& m : findAll(subject)) {
    out += subject.substr(last, m.begin() - last);
    out += fn(m);
    last = m.end();
  }
  out += subject.substr(last);
  return out;
}

// One digit is read after the dollar, so $10 is group 1 followed by "0". A dollar before another
// character, or at the end, is copied as it is.
std::string Regex::replaceAll(std::string_view subject, std::string_view templ) const {
  return replaceAll(subject, [&](const RegexMatch& m) {
    std::string r;
    for (size_t i = 0; i < templ.size(); ++i) {
      if (templ[i] == '$' && i + 1 < templ.size()) {
        char c = templ[i + 1];
        if (c == '$') {
          r += '$';
          ++i;
          continue;
        }
        if (c >= '0' && c <= '9') {
          r += m.group(static_cast<size_t>(c - '0'));
          ++i;
          continue;
        }
      }
      r += templ[i];
    }
    return r;
  });
}

}  // namespace tolvek
