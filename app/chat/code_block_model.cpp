/*
 * Turns the source of a code block into display text and coloured runs. prepare() does all the
 * work in one pass and caches it, and the getters read that cache until the code or the tag
 * changes.
 */
#include "chat/code_block_model.h"

#include <algorithm>

namespace tolvek {

const std::vector<CodeToken> CodeBlockModel::kNoTokens;

uint32_t codeRoleColor(std::optional<CodeRole> role) {
  if (!role) return 0xF2F3F5;
  switch (*role) {
    case CodeRole::keyword: return 0xB192F8;
    case CodeRole::string: return 0xA6D189;
    case CodeRole::number: return 0xEF9F76;
    case CodeRole::comment: return 0x9CA3AE;
    case CodeRole::function: return 0x8CAAEE;
    case CodeRole::type: return 0xE5C890;
    case CodeRole::variable: return 0xEA999C;
    case CodeRole::operator_: return 0x99D1DB;
    case CodeRole::punctuation: return 0xD4D7DC;
    case CodeRole::builtin: return 0x81C8BE;
    case CodeRole::attribute: return 0xF4B8E4;
    case CodeRole::meta: return 0xB5BFE2;
  }
  return 0xF2F3F5;
}

bool CodeBlockModel::prepare(std::string_view code, std::optional<std::string_view> tag) {
  const std::optional<std::string> newTag = tag ? std::optional<std::string>(std::string(*tag)) : std::nullopt;
  // prepared_ is needed because an empty code without a tag equals the initial fields and would
  // otherwise count as unchanged.
  if (prepared_ && code == code_ && newTag == tag_) return false;
  prepared_ = true;
  code_ = std::string(code);
  tag_ = newTag;
  language_ = codeLanguage(tag);
  tokens_ = highlightCode(code_, language_);
  // Newlines plus one: "a\nb" gives 2, and empty code still gives 1.
  lineCount_ = static_cast<int>(std::count(code_.begin(), code_.end(), '\n')) + 1;
  display_.clear();
  runs_.clear();
  for (const auto& token : *tokens_) {
    // Offsets count bytes of display_, not of code_, since tabs widen: a first token "\tx" becomes
    // the run 0 to 5. A token without text leaves no run.
    CodeRun run{display_.size(), 0, codeRoleColor(token.role)};
    for (char c : token.text) {
      if (c == '\t') display_ += "    ";
      else display_ += c;
    }
    run.end = display_.size();
    if (run.end > run.begin) runs_.push_back(run);
  }
  return true;
}

std::string CodeBlockModel::lineNumbersText() const {
  std::string out;
  for (int i = 1; i <= lineCount_; ++i) {
    if (i > 1) out += '\n';
    out += std::to_string(i);
  }
  return out;
}

}  // namespace tolvek
