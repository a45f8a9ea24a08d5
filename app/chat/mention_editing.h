// The composer's text with mention pills: every resolved "@handle", "@all", "@here" or "#channel"
// is one U+FFFC marker in the text, and the refs list holds one MentionRef per marker, in text
// order. Every change goes through this class, which keeps markers and refs in step, turns a
// typed token into a pill once a character follows it, and keeps an undo history of whole
// states (text, refs, selection), so pills come back with undo and redo. Offsets count UTF-16
// code units.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/notifier.h"
#include "core/model/mention_tokens.h"

namespace tolvek {

class Room;

struct TextSelection {
  // base is where the selection started, extent where it ended (the caret). Both absent: none.
  std::optional<size_t> base;
  std::optional<size_t> extent;

  static TextSelection caret(size_t at) { return {at, at}; }
  bool valid() const { return base && extent; }
  bool collapsed() const { return valid() && *base == *extent; }
  size_t start() const { return valid() ? std::min(*base, *extent) : 0; }
  size_t end() const { return valid() ? std::max(*base, *extent) : 0; }
  bool operator==(const TextSelection&) const = default;
};

class MentionEditingController : public ChangeNotifier {
 public:
  using Directory = std::function<ChannelDirectory()>;

  // room: whose members "@" words resolve against; directory: the channels "#" words name.
  MentionEditingController(Directory directory, std::shared_ptr<const Room> room);

  const std::string& text() const { return text_; }
  const std::vector<MentionRef>& refs() const { return refs_; }
  const TextSelection& selection() const { return selection_; }
  size_t length() const { return length_; }  // UTF-16 units

  // A new text and selection from the field (typing, deleting, the input method). Markers cannot
  // be typed or pasted; the refs of removed markers are dropped; a token followed by another
  // character becomes a pill.
  void setValue(std::string text, TextSelection selection);
  // Moves the selection only.
  void setSelection(TextSelection selection);

  // Replaces everything; resolvable tokens, the last one included, become pills; caret at the end.
  void setLiteral(std::string_view literal);
  // Replaces the selection (or appends) with text; its resolvable tokens become pills; caret after.
  void insertText(std::string_view text);
  // Replaces [start, end) with one pill and a blank; caret after the blank.
  void insertMention(MentionRef ref, size_t start, size_t end);
  void clear() { setLiteral(""); }

  // The text as written: every marker replaced by its ref's token.
  std::string literalText() const;
  // The literal form of a part of the text.
  std::string literalOf(TextSelection selection) const;
  // Wraps the selection in marker ("**", "*" or "`"), or takes an existing wrap off.
  void toggleWrap(std::string_view marker);

  // The word "@" + allWord / hereWord resolves to (they follow the interface's language).
  std::optional<MentionRef> resolveWord(std::string_view word) const;

  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  void undo();
  void redo();

 private:
  struct State {
    std::string text;
    std::vector<MentionRef> refs;
    TextSelection selection;
  };
  // Installs a new state; records the old one for undo unless it only moved the selection.
  void install(std::string text, std::vector<MentionRef> refs, TextSelection selection, bool typing = false);
  MentionResolver users() const;
  MentionResolver channels() const;

  Directory directory_;
  std::shared_ptr<const Room> room_;
  std::string text_;
  size_t length_ = 0;
  std::vector<MentionRef> refs_;
  TextSelection selection_{};
  std::vector<State> undo_;
  std::vector<State> redo_;
  // The last change was one typed character that may be merged with the next one.
  bool lastWasTyping_ = false;
};

// Number of markers in the first units UTF-16 units of text.
size_t markersBefore(std::u16string_view text, size_t units);

}  // namespace tolvek
