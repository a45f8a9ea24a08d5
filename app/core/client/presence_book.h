// PresenceBook: the presence of the other users, as the sync reports it. A user's first report
// counts at once; later changes pass a hold, so that someone who drops out and comes back within
// its time does not flicker.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/model/presence.h"

namespace tolvek {

class PresenceBook {
 public:
  // heldChange runs when a held change lands (a change seen at once is the caller's to announce).
  explicit PresenceBook(std::function<void()> heldChange);
  PresenceBook(const PresenceBook&) = delete;
  PresenceBook& operator=(const PresenceBook&) = delete;

  // Takes the m.presence events of a sync's "presence" part (a list; anything else is nothing),
  // skipping mine; true when some user's presence changed at once.
  bool apply(const Json& events, std::string_view me);
  // A user's presence: invisible when never reported or reported invisible.
  Presence of(std::string_view userId) const;
  // How many users are known as present in some way (invisible ones are not kept).
  size_t known() const { return presences_.size(); }
  // Forgets everyone, held changes too.
  void clear();

 private:
  void set(const std::string& userId, Presence value);

  std::function<void()> heldChange_;
  std::map<std::string, Presence, std::less<>> presences_;
  std::set<std::string, std::less<>> seen_;
  PresenceHold<Presence> hold_;
};

}  // namespace tolvek
