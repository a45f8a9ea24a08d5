// The parsed form of a message text in our markdown dialect: blocks holding inline runs.
// Every rendering (the HTML body sent with a message, the plain text of previews and
// notifications, the on-screen message body) reads this tree. Nodes are plain values that own
// their children; texts are UTF-8.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/markdown/md_uri.h"

namespace tolvek {

// One value kept on the heap with value semantics: copies copy the value. A moved-from
// holder holds nothing and may only be assigned or destroyed.
template <class T>
class MdHeapValue {
 public:
  MdHeapValue() : value_(std::make_unique<T>()) {}
  MdHeapValue(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit on purpose
  MdHeapValue(const MdHeapValue& other) : value_(std::make_unique<T>(*other)) {}
  MdHeapValue(MdHeapValue&&) noexcept = default;
  MdHeapValue& operator=(const MdHeapValue& other) {
    if (this != &other) value_ = std::make_unique<T>(*other);
    return *this;
  }
  MdHeapValue& operator=(MdHeapValue&&) noexcept = default;
  ~MdHeapValue() = default;

  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

struct MdInline;
using MdInlines = std::vector<MdInline>;

struct MdText {
  std::string text;  // may hold line feeds
  // The form used in logs: "MdText(" + text + ")".
  std::string toString() const;
};
struct MdBold {
  MdInlines children;
};
struct MdItalic {
  MdInlines children;
};
struct MdStrike {
  MdInlines children;
};
struct MdSpoiler {
  MdInlines children;
};
struct MdCode {
  std::string text;
};
struct MdLink {
  // Held out of line: a URI inside every inline node would more than double the node's size,
  // and long runs of emphasis make many nodes.
  MdHeapValue<MdUri> uri;
  MdInlines children;  // what the link shows
  // True for the bracket form (label and target); false for bare and angle-bracket links.
  bool isExplicit = false;
};

struct MdInline : std::variant<MdText, MdBold, MdItalic, MdStrike, MdSpoiler, MdCode, MdLink> {
  using variant::variant;
};

struct MdBlock;
struct MdListItem;

struct MdParagraph {
  MdInlines children;
};
struct MdHeading {
  int level = 1;  // 1 to 3
  MdInlines children;
};
struct MdQuote {
  std::vector<MdBlock> blocks;  // never empty
};
struct MdList {
  std::vector<MdListItem> items;
  bool ordered = false;
  int start = 1;  // the number of the first item; 1 for bullet lists
};
struct MdListItem {
  MdInlines children;
  std::optional<MdList> sublist;
};
struct MdCodeBlock {
  std::string code;  // lines joined by line feeds, no trailing line feed
  std::optional<std::string> language;
};

struct MdBlock : std::variant<MdParagraph, MdHeading, MdQuote, MdList, MdCodeBlock> {
  using variant::variant;
};

struct MdDoc {
  std::vector<MdBlock> blocks;

  // True when any block is formatted: every block other than a paragraph is; a paragraph is
  // when one of its direct children is anything but plain text or a bare link. Plain words
  // and bare links therefore need no formatted body.
  bool hasFormatting() const;
};

}  // namespace tolvek
