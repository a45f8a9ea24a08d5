/*
 * Answers whether a parsed message holds any formatting, by a shallow scan: blocks first, then the
 * direct children of paragraphs, stopping at the first formatted node found. A document with no
 * blocks counts as unformatted.
 */
#include "core/markdown/md_doc.h"

#include <algorithm>

namespace tolvek {

namespace {

bool isFormattedInline(const MdInline& node) {
  if (std::holds_alternative<MdText>(node)) return false;
  if (auto* link = std::get_if<MdLink>(&node)) return link->isExplicit;
  return true;
}

bool isFormattedBlock(const MdBlock& block) {
  auto* paragraph = std::get_if<MdParagraph>(&block);
  if (!paragraph) return true;
  return std::any_of(paragraph->children.begin(), paragraph->children.end(), isFormattedInline);
}

}  // namespace

std::string MdText::toString() const { return "MdText(" + text + ")"; }

bool MdDoc::hasFormatting() const { return std::any_of(blocks.begin(), blocks.end(), isFormattedBlock); }

}  // namespace tolvek
