#include "communities/communities.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "core/api/api.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

std::unique_ptr<Communities> Communities::forClient(TolvekClient& client) {
  return std::make_unique<Communities>(client);
}

Communities::Communities(TolvekClient& client) : client_(client) {
  inboxSub_ = client_.communityInboxUnread().listen([this] {
    if (!disposed_) notifyListeners();
  });
}

int64_t Communities::inboxUnread() const { return client_.communityInboxUnread().value(); }

std::optional<Community> Communities::loaded(const std::string& slug) const {
  auto it = loaded_.find(slug);
  if (it == loaded_.end()) return std::nullopt;
  return it->second;
}

void Communities::setLists(std::vector<Community> joined, std::vector<Community> invited) {
  if (disposed_) return;
  for (const auto& c : joined) loaded_[c.slug] = c;
  for (const auto& c : invited) loaded_[c.slug] = c;
  joined_ = std::move(joined);
  invited_ = std::move(invited);
  notifyListeners();
}

void Communities::remember(Community community) {
  if (disposed_) return;
  loaded_[community.slug] = std::move(community);
  notifyListeners();
}

Task<InvitePreview> Communities::invitePreview(std::string code) {
  auto api = client_.currentApi();
  if (!api) throw signedOutError();
  co_return co_await api->invitePreview(std::move(code));
}

Task<std::pair<std::optional<std::string>, std::optional<std::string>>> Communities::joinInvite(
    InvitePreview preview) {
  auto api = client_.currentApi();
  if (!api) throw signedOutError();
  const JsonObject answer = co_await api->joinInvite(preview.code);
  co_return inviteJoinTargets(answer, preview);
}

std::pair<std::optional<std::string>, std::optional<std::string>> inviteJoinTargets(const JsonObject& answer,
                                                                                     const InvitePreview& preview) {
  auto text = [](const JsonObject& o, std::string_view key) -> std::optional<std::string> {
    if (auto v = optStringView(o, key)) return std::string(*v);
    return std::nullopt;
  };
  std::optional<std::string> room = text(answer, "room_id");
  std::optional<std::string> slug;
  if (const JsonObject* community = optObject(answer, "community")) slug = text(*community, "slug");
  if (!slug) slug = text(answer, "slug");
  return {room ? room : preview.roomId, slug ? slug : preview.slug};
}

void Communities::dispose() {
  disposed_ = true;
  inboxSub_.reset();
}

bool communityMatches(const Community& community, std::string_view filter) {
  if (filter.empty()) return true;
  return unicodeLower(community.name).find(filter) != std::string::npos ||
         community.slug.find(filter) != std::string::npos;
}

CommunitiesSideLists communitiesSideLists(const Communities& communities, std::string_view filter) {
  CommunitiesSideLists lists;
  for (const Community& c : communities.invited())
    if (communityMatches(c, filter)) lists.invited.push_back(c);
  std::vector<std::pair<std::string, Community>> joined;
  for (const Community& c : communities.joined())
    if (communityMatches(c, filter)) joined.emplace_back(unicodeLower(c.name), c);
  std::stable_sort(joined.begin(), joined.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, c] : joined) lists.joined.push_back(std::move(c));
  return lists;
}

}  // namespace tolvek
