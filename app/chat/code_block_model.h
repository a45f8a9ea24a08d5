// What a code block of a message shows, decided without a display: the language and its label,
// the coloured runs of the code (tabs shown as four blanks), the line count and whether line
// numbers show (from ten lines on). Preparing again with the same code and tag changes nothing.
#pragma once

#include "core/highlight/highlight.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

// The colour of a token role, 0xRRGGBB (plain text for none).
uint32_t codeRoleColor(std::optional<CodeRole> role);

struct CodeRun {
  size_t begin = 0, end = 0;  // byte offsets into displayText()
  uint32_t rgb = 0;
};

class CodeBlockModel {
 public:
  // True when the code or the tag changed since the last preparation (and so did the rest).
  bool prepare(std::string_view code, std::optional<std::string_view> tag);

  const std::string& code() const { return code_; }
  const std::optional<CodeLanguage>& language() const { return language_; }
  std::string label() const { return language_ ? language_->label : std::string(); }
  const std::vector<CodeToken>& tokens() const { return tokens_ ? *tokens_ : kNoTokens; }
  int lineCount() const { return lineCount_; }
  bool showsLineNumbers() const { return lineCount_ > 9; }
  // "1\n2\n...\nN".
  std::string lineNumbersText() const;
  // The code as shown: every tab as four blanks.
  const std::string& displayText() const { return display_; }
  // One run per token over displayText(), in its role's colour.
  const std::vector<CodeRun>& runs() const { return runs_; }

 private:
  static const std::vector<CodeToken> kNoTokens;
  bool prepared_ = false;
  std::string code_;
  std::optional<std::string> tag_;
  std::optional<CodeLanguage> language_;
  CodeTokens tokens_;
  int lineCount_ = 1;
  std::string display_;
  std::vector<CodeRun> runs_;
};

}  // namespace tolvek
