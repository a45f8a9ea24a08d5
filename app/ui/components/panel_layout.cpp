/*
 * Holds panel widths and open states in memory, tells listeners when they change and writes them
 * out as one JSON text. The constructor restores stored values over the defaults without notifying
 * or saving. Drags add movement to a running position from which the visible width is derived, so
 * each drag must finish with endDrag(), which forgets that position and saves.
 */
#include "ui/components/panel_layout.h"

#include <algorithm>

#include "base/json.h"

namespace tolvek {

PanelLayout::PanelLayout(ReadFn read, SaveFn save) : save_(std::move(save)) {
  if (!read) return;
  if (auto text = read(kStoreKey)) restore(*text);
}

void PanelLayout::restore(const std::string& text) {
  // Text that does not parse to an object leaves all defaults in place; below, each field is read
  // on its own, so a missing one keeps its default.
  auto parsed = tryParseJson(text);
  if (!parsed || !parsed->is_object()) return;
  const Json& v = *parsed;
  if (auto w = optNumber(v, "sidebar")) sidebar_ = std::clamp(*w, kSidebarMin, kSidebarMax);
  if (auto w = optNumber(v, "members")) members_ = std::clamp(*w, kMembersMin, kMembersMax);
  if (const Json* c = field(v, "membersCollapsed")) collapsed_ = c->is_bool() && c->as_bool();
  if (const JsonArray* list = optArray(v, "membersOpen"))
    for (const auto& item : *list)
      if (item.is_string()) open_.insert(std::string(sv(item.as_string())));
  const auto choice = optString(v, "profileChoice");
  if (choice == "open") profile_ = true;
  else if (choice == "closed") profile_ = false;
  else if (auto old = optBool(v, "profile"); old == false) profile_ = false;
}

void PanelLayout::setSidebarWidth(double width) {
  // Clamping before the comparison means a drag beyond a limit does not notify again.
  width = std::clamp(width, kSidebarMin, kSidebarMax);
  if (width == sidebar_) return;
  sidebar_ = width;
  notifyListeners();
}

void PanelLayout::dragSidebar(double movement) {
  // From 470, a move of +30 gives a running 500 and a width of 480. Moving back 10 gives 490,
  // still 480; another 20 back gives 470, and the width follows.
  sidebarDrag_ = sidebarDrag_.value_or(sidebar_) + movement;
  setSidebarWidth(*sidebarDrag_);
}

void PanelLayout::resetSidebarWidth() {
  setSidebarWidth(kSidebarDefault);
  commit();
}

void PanelLayout::dragMembers(double movement) {
  // A collapsed panel starts from its 56 px strip, so it takes 94 px of movement to reach 150 and
  // open. Running positions from 150 up to 200 show the minimum width of 200.
  membersDrag_ = membersDrag_.value_or(collapsed_ ? kMembersCollapsedWidth : members_) + movement;
  const bool wasCollapsed = collapsed_;
  const double oldWidth = members_;
  if (*membersDrag_ < kCollapseBelow) {
    collapsed_ = true;
  } else {
    collapsed_ = false;
    members_ = std::clamp(*membersDrag_, kMembersMin, kMembersMax);
  }
  if (collapsed_ != wasCollapsed || members_ != oldWidth) notifyListeners();
}

void PanelLayout::endDrag() {
  sidebarDrag_.reset();
  membersDrag_.reset();
  commit();
}

void PanelLayout::resetMembersWidth() {
  collapsed_ = false;
  if (members_ != kMembersDefault) {
    members_ = kMembersDefault;
    notifyListeners();
  }
  notifyListeners();
  commit();
}

void PanelLayout::setMembersOpen(const std::string& roomKey, bool open) {
  // Both branches report whether the set really changed, so repeating a state neither notifies nor
  // saves.
  const bool changed = open ? open_.insert(roomKey).second : open_.erase(roomKey) > 0;
  if (!changed) return;
  notifyListeners();
  commit();
}

void PanelLayout::setProfileOpen(std::optional<bool> choice) {
  // An empty choice is a value too: it clears the user's decision and hands it back to the width
  // rule.
  if (choice == profile_) return;
  profile_ = choice;
  notifyListeners();
  commit();
}

bool PanelLayout::profileShownIn(double width) const {
  if (profile_) return *profile_;
  return width - 301 >= 420;
}

void PanelLayout::commit() {
  if (save_) save_(kStoreKey, toJson());
}

std::string PanelLayout::toJson() const {
  JsonObject o;
  o["sidebar"] = sidebar_;
  o["members"] = members_;
  // Written only when true; restore() treats the missing key as not collapsed.
  if (collapsed_) o["membersCollapsed"] = true;
  JsonArray open;
  for (const auto& key : open_) open.emplace_back(key);  // a std::set is sorted ascending
  o["membersOpen"] = std::move(open);
  if (profile_) o["profileChoice"] = *profile_ ? "open" : "closed";
  return tolvek::toJson(o);
}

ResizeCursor resizeCursorFor(bool atMinimum, bool atMaximum, bool growsLeftwards) {
  // With growsLeftwards false, a panel at its minimum can only move its border right and one at
  // its maximum only left; growsLeftwards swaps the two.
  if (atMinimum == atMaximum) return ResizeCursor::both;
  if ((atMinimum && !growsLeftwards) || (atMaximum && growsLeftwards)) return ResizeCursor::right;
  return ResizeCursor::left;
}

}  // namespace tolvek
