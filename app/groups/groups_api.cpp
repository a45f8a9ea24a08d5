/*
 * Forwards the group operations to the Api the object was given, each in a coroutine that holds
 * its own reference to that Api. When signed out, api() throws inside the coroutine, so the caller
 * meets that error where it would meet a failed request.
 */
#include "groups/groups_api.h"

#include "core/api/api.h"
#include "core/api/api_exception.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/model/group_structure.h"

namespace tolvek {

// Checks for null in one place for all operations. The reference does not keep the Api alive,
// which is why callers take keep first.
Api& HttpGroupsApi::api() const {
  if (!api_) throw signedOutError();
  return *api_;
}

// Each operation holds the Api for as long as its request runs, so a sign-out meanwhile does
// not free it under the request.
Task<std::string> HttpGroupsApi::createChannel(std::string groupId, std::string name, std::string kind,
                                               std::optional<std::string> categoryId) {
  auto keep = api_;
  // The Api takes category and kind before the name, unlike this method; name and kind are both
  // strings, so the compiler would not notice a swap.
  co_return co_await api().createChannel(std::move(groupId), std::move(categoryId), std::move(kind),
                                         std::move(name));
}

Task<void> HttpGroupsApi::renameChannel(std::string groupId, std::string channelId, std::string name) {
  auto keep = api_;
  co_await api().renameChannel(std::move(groupId), std::move(channelId), std::move(name));
}

Task<void> HttpGroupsApi::deleteChannel(std::string groupId, std::string channelId) {
  auto keep = api_;
  co_await api().deleteChannel(std::move(groupId), std::move(channelId));
}

Task<std::string> HttpGroupsApi::createCategory(std::string groupId, std::string name) {
  auto keep = api_;
  co_return co_await api().createCategory(std::move(groupId), std::move(name));
}

Task<void> HttpGroupsApi::renameCategory(std::string groupId, std::string categoryId, std::string name) {
  auto keep = api_;
  co_await api().renameCategory(std::move(groupId), std::move(categoryId), std::move(name));
}

Task<void> HttpGroupsApi::deleteCategory(std::string groupId, std::string categoryId) {
  auto keep = api_;
  co_await api().deleteCategory(std::move(groupId), std::move(categoryId));
}

Task<void> HttpGroupsApi::putStructure(std::string groupId, GroupStructure structure) {
  auto keep = api_;
  co_await api().putGroupStructure(std::move(groupId), structure);
}

// Bound to the Api current at this moment; after another sign-in a new object is needed.
HttpGroupsApi groupsApiFor(const TolvekClient& client) { return HttpGroupsApi(client.currentApi()); }

}  // namespace tolvek
