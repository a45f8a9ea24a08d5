// TolvekClient: the hidden rooms, the saved group order and the user's own name, as the sync
// keeps them.
#include <algorithm>

#include "core/api/api.h"
#include "base/app_log.h"
#include "base/text.h"
#include "core/model/room.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

Task<void> TolvekClient::unhideRoom(std::string roomId) {
  if (hiddenIds.erase(roomId) == 0) co_return;
  co_await saveHidden();
}

Task<void> TolvekClient::saveHidden() {
  auto alive = life_.watch();
  // The list belongs to the account signed in now; if another one took over while the write
  // ran, it must not be sent on that account's behalf.
  const SessionTicket ticket = currentSession();
  std::vector<std::string> ids(hiddenIds.begin(), hiddenIds.end());
  co_await storeSetting("hidden_rooms", join(ids, "\n"));
  if (!alive) co_return;
  notifyListeners();
  if (!ticket.current()) co_return;
  JsonObject content;
  content["rooms"] = jsonStrings(ids);
  putAccountDataLater("rooms", "zentor.hidden_rooms", std::move(content));
}

// Groups the user joined that the saved order lacks go to its end, most active first.
Task<bool> TolvekClient::seedGroupOrder() {
  struct Candidate {
    std::string id;
    int64_t activity;
  };
  std::vector<Candidate> groups;
  for (const auto& [id, r] : rooms) {
    if (r->membership != Membership::join || r->isDirect || r->isChannel()) continue;
    int64_t activity = r->lastActivity;
    for (const auto& [otherId, other] : rooms)
      if (other->isChannel() && other->parent && *other->parent == id)
        activity = std::max(activity, other->lastActivity);
    groups.push_back({id, activity});
  }
  std::sort(groups.begin(), groups.end(), [](const Candidate& a, const Candidate& b) {
    return a.activity != b.activity ? a.activity > b.activity : a.id < b.id;
  });
  std::vector<std::string> added;
  for (const auto& g : groups) {
    if (std::find(groupOrder.begin(), groupOrder.end(), g.id) != groupOrder.end()) continue;
    if (std::find(added.begin(), added.end(), g.id) != added.end()) continue;
    added.push_back(g.id);
  }
  if (added.empty()) co_return false;
  groupOrder.insert(groupOrder.end(), added.begin(), added.end());
  co_await storeSetting("group_order", join(groupOrder, "\n"));
  co_return true;
}

void TolvekClient::refreshMyName() {
  const std::string me = myUserId();
  for (const auto& [id, r] : rooms) {
    const Member* mine = r->member(me);
    if (!mine || !mine->displayName) continue;
    displayname = mine->displayName;
    if (!avatarUrl) avatarUrl = mine->avatar;
    return;
  }
}

}  // namespace tolvek
