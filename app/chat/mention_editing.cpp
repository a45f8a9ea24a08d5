#include "chat/mention_editing.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {

constexpr char16_t kMarker16 = u'\uFFFC';
constexpr size_t kUndoLimit = 200;

std::u16string withoutMarkers(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text)
    if (c != kMarker16) out.push_back(c);
  return out;
}

std::string withoutMarkers(std::string_view text) { return replaceAll(text, kMentionMarker, ""); }

void eraseRefs(std::vector<MentionRef>& refs, size_t from, size_t to) {
  from = std::min(from, refs.size());
  to = std::min(std::max(to, from), refs.size());
  refs.erase(refs.begin() + static_cast<std::ptrdiff_t>(from), refs.begin() + static_cast<std::ptrdiff_t>(to));
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\n' || c == u'\t'; }

}  // namespace

size_t markersBefore(std::u16string_view text, size_t units) {
  units = std::min(units, text.size());
  return static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(units), kMarker16));
}

MentionEditingController::MentionEditingController(Directory directory, std::shared_ptr<const Room> room)
    : directory_(std::move(directory)), room_(std::move(room)) {}

std::optional<MentionRef> MentionEditingController::resolveWord(std::string_view word) const {
  if (!room_) return std::nullopt;
  const bool pt = l10nIsPt();
  return mentionRefForWord(word, *room_, pt ? "todos" : "all", pt ? "aqui" : "here");
}

MentionResolver MentionEditingController::users() const {
  return [this](std::string_view word) { return resolveWord(word); };
}

MentionResolver MentionEditingController::channels() const {
  return channelResolver(directory_ ? directory_() : ChannelDirectory{});
}

void MentionEditingController::install(std::string text, std::vector<MentionRef> refs, TextSelection selection,
                                       bool typing) {
  const bool textChanged = text != text_ || refs != refs_;
  if (textChanged) {
    if (!(typing && lastWasTyping_) || undo_.empty()) {
      undo_.push_back(State{text_, refs_, selection_});
      if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
    }
    redo_.clear();
    lastWasTyping_ = typing;
  }
  text_ = std::move(text);
  length_ = utf16Length(text_);
  refs_ = std::move(refs);
  selection_ = selection;
  notifyListeners();
}

void MentionEditingController::setValue(std::string text, TextSelection selection) {
  if (text == text_) {
    setSelection(selection);
    return;
  }
  const std::u16string o = toUtf16(text_);
  std::u16string n = toUtf16(text);
  const size_t shorter = std::min(o.size(), n.size());
  size_t p = 0;
  while (p < shorter && o[p] == n[p]) ++p;
  if (selection.valid()) p = std::min(p, *selection.extent);
  size_t q = 0;
  while (q < shorter - p && o[o.size() - 1 - q] == n[n.size() - 1 - q]) ++q;

  std::u16string inserted = n.substr(p, n.size() - q - p);
  const size_t removedLength = o.size() - q - p;
  // Nobody types or pastes a marker: drop those that came in, and shift the selection back.
  const size_t strayMarkers = markersBefore(inserted, inserted.size());
  if (strayMarkers > 0) {
    inserted = withoutMarkers(inserted);
    n = n.substr(0, p) + inserted + n.substr(n.size() - q);
    auto shift = [&](std::optional<size_t>& at) {
      if (!at || *at <= p) return;
      *at = std::max(p, *at >= strayMarkers ? *at - strayMarkers : 0);
    };
    shift(selection.base);
    shift(selection.extent);
  }
  std::vector<MentionRef> refs = refs_;
  const size_t k = markersBefore(o, p);
  const size_t m = markersBefore(std::u16string_view(o).substr(p, removedLength), removedLength);
  eraseRefs(refs, k, k + m);

  const bool typing = removedLength == 0 && inserted.size() == 1 && !isBlank(inserted[0]);
  std::string newText = strayMarkers > 0 ? fromUtf16(n) : std::move(text);
  if (!inserted.empty()) {
    CollapsedMentions collapsed = collapseMentions(newText, refs, users(), channels(), CollapseOptions{});
    if (collapsed.changed()) {
      TextSelection mapped = selection;
      if (mapped.base) mapped.base = collapsed.mapOffset(*mapped.base);
      if (mapped.extent) mapped.extent = collapsed.mapOffset(*mapped.extent);
      install(std::move(collapsed.text), std::move(collapsed.refs), mapped, false);
      return;
    }
  }
  install(std::move(newText), std::move(refs), selection, typing);
}

void MentionEditingController::setSelection(TextSelection selection) {
  if (selection == selection_) return;
  selection_ = selection;
  lastWasTyping_ = false;
  notifyListeners();
}

void MentionEditingController::setLiteral(std::string_view literal) {
  const std::string clean = withoutMarkers(literal);
  CollapsedMentions collapsed = collapseMentions(clean, {}, users(), channels(), CollapseOptions{.atEnd = true});
  const size_t end = utf16Length(collapsed.text);
  install(std::move(collapsed.text), std::move(collapsed.refs), TextSelection::caret(end));
}

void MentionEditingController::insertText(std::string_view inserted) {
  const std::string clean = withoutMarkers(inserted);
  const std::u16string o = toUtf16(text_);
  size_t start = o.size(), end = o.size();
  if (selection_.valid()) {
    start = std::min(selection_.start(), o.size());
    end = std::min(selection_.end(), o.size());
  }
  const size_t insertedLength = utf16Length(clean);
  std::string newText = fromUtf16(std::u16string_view(o).substr(0, start)) + clean + fromUtf16(std::u16string_view(o).substr(end));
  std::vector<MentionRef> refs = refs_;
  eraseRefs(refs, markersBefore(o, start), markersBefore(o, end));
  CollapsedMentions collapsed =
      collapseMentions(newText, refs, users(), channels(),
                       CollapseOptions{.atEnd = true, .range = std::make_pair(start, start + insertedLength)});
  const size_t caret = collapsed.changed() ? collapsed.mapOffset(start + insertedLength) : start + insertedLength;
  if (collapsed.changed()) {
    install(std::move(collapsed.text), std::move(collapsed.refs), TextSelection::caret(caret));
  } else {
    install(std::move(newText), std::move(refs), TextSelection::caret(caret));
  }
}

void MentionEditingController::insertMention(MentionRef ref, size_t start, size_t end) {
  const std::u16string o = toUtf16(text_);
  start = std::min(start, o.size());
  end = std::clamp(end, start, o.size());
  std::vector<MentionRef> refs = refs_;
  const size_t m0 = markersBefore(o, start);
  const size_t m1 = markersBefore(o, end);
  eraseRefs(refs, m0, m1);
  refs.insert(refs.begin() + static_cast<std::ptrdiff_t>(std::min(m0, refs.size())), std::move(ref));
  std::u16string n = o.substr(0, start);
  n.push_back(kMarker16);
  n.push_back(u' ');
  n += o.substr(end);
  install(fromUtf16(n), std::move(refs), TextSelection::caret(start + 2));
}

std::string MentionEditingController::literalText() const { return expandMentionMarkers(text_, refs_); }

std::string MentionEditingController::literalOf(TextSelection selection) const {
  if (!selection.valid() || selection.collapsed()) return "";
  const std::u16string o = toUtf16(text_);
  const size_t a = std::min(selection.start(), o.size());
  const size_t b = std::min(selection.end(), o.size());
  const size_t k = std::min(markersBefore(o, a), refs_.size());
  const size_t j = std::min(std::max(markersBefore(o, b), k), refs_.size());
  const std::vector<MentionRef> part(refs_.begin() + static_cast<std::ptrdiff_t>(k),
                                     refs_.begin() + static_cast<std::ptrdiff_t>(j));
  return expandMentionMarkers(fromUtf16(std::u16string_view(o).substr(a, b - a)), part);
}

void MentionEditingController::toggleWrap(std::string_view marker) {
  const std::u16string o = toUtf16(text_);
  const std::u16string mk = toUtf16(marker);
  const size_t k = mk.size();
  if (k == 0) return;
  const char16_t c = mk[0];
  size_t a = o.size(), b = o.size();
  if (selection_.valid()) {
    a = std::min(selection_.start(), o.size());
    b = std::min(selection_.end(), o.size());
  }
  size_t x = 0, y = 0;
  while (x < a && o[a - 1 - x] == c) ++x;
  while (b + y < o.size() && o[b + y] == c) ++y;
  auto wrapped = [&](size_t before, size_t after) {
    return k == 2 ? (before >= 2 && after >= 2) : (before % 2 == 1 && after % 2 == 1);
  };
  std::u16string n;
  TextSelection sel;
  if (wrapped(x, y)) {
    n = o.substr(0, a - k) + o.substr(a, b - a) + o.substr(b + k);
    sel = TextSelection{a - k, b - k};
  } else {
    size_t xi = 0, yi = 0;
    const bool longEnough = b - a > 2 * k;
    if (longEnough) {
      while (a + xi < b && o[a + xi] == c) ++xi;
      while (b - yi > a && o[b - 1 - yi] == c) ++yi;
    }
    if (longEnough && wrapped(xi, yi)) {
      n = o.substr(0, a) + o.substr(a + k, b - a - 2 * k) + o.substr(b);
      sel = TextSelection{a, b - 2 * k};
    } else {
      n = o.substr(0, a) + mk + o.substr(a, b - a) + mk + o.substr(b);
      sel = TextSelection{a + k, b + k};
    }
  }
  install(fromUtf16(n), refs_, sel);
}

void MentionEditingController::undo() {
  if (undo_.empty()) return;
  redo_.push_back(State{text_, refs_, selection_});
  State s = std::move(undo_.back());
  undo_.pop_back();
  text_ = std::move(s.text);
  length_ = utf16Length(text_);
  refs_ = std::move(s.refs);
  selection_ = s.selection;
  lastWasTyping_ = false;
  notifyListeners();
}

void MentionEditingController::redo() {
  if (redo_.empty()) return;
  undo_.push_back(State{text_, refs_, selection_});
  State s = std::move(redo_.back());
  redo_.pop_back();
  text_ = std::move(s.text);
  length_ = utf16Length(text_);
  refs_ = std::move(s.refs);
  selection_ = s.selection;
  lastWasTyping_ = false;
  notifyListeners();
}

}  // namespace tolvek
