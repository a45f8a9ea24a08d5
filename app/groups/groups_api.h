// GroupsApi: the channel and category operations of a group, as the group screens use them.
// HttpGroupsApi sends them to the homeserver through the signed-in user's Api; every failure is
// the request's ApiException, passed on unchanged.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/task.h"

namespace tolvek {

class Api;
class TolvekClient;
struct GroupStructure;

class GroupsApi {
 public:
  virtual ~GroupsApi() = default;
  // kind is "text" or "voice"; gives the new channel's room id.
  virtual Task<std::string> createChannel(std::string groupId, std::string name, std::string kind,
                                          std::optional<std::string> categoryId = std::nullopt) = 0;
  virtual Task<void> renameChannel(std::string groupId, std::string channelId, std::string name) = 0;
  virtual Task<void> deleteChannel(std::string groupId, std::string channelId) = 0;
  // Gives the new category's id.
  virtual Task<std::string> createCategory(std::string groupId, std::string name) = 0;
  virtual Task<void> renameCategory(std::string groupId, std::string categoryId, std::string name) = 0;
  virtual Task<void> deleteCategory(std::string groupId, std::string categoryId) = 0;
  // Sends the order of the tree (root and categories); the server keeps the names.
  virtual Task<void> putStructure(std::string groupId, GroupStructure structure) = 0;
};

class HttpGroupsApi final : public GroupsApi {
 public:
  // api may be null (signed out): every operation then fails with the signed-out ApiException.
  explicit HttpGroupsApi(std::shared_ptr<Api> api) : api_(std::move(api)) {}

  Task<std::string> createChannel(std::string groupId, std::string name, std::string kind,
                                  std::optional<std::string> categoryId = std::nullopt) override;
  Task<void> renameChannel(std::string groupId, std::string channelId, std::string name) override;
  Task<void> deleteChannel(std::string groupId, std::string channelId) override;
  Task<std::string> createCategory(std::string groupId, std::string name) override;
  Task<void> renameCategory(std::string groupId, std::string categoryId, std::string name) override;
  Task<void> deleteCategory(std::string groupId, std::string categoryId) override;
  Task<void> putStructure(std::string groupId, GroupStructure structure) override;

 private:
  Api& api() const;
  std::shared_ptr<Api> api_;
};

// The groups API of the client's current session.
HttpGroupsApi groupsApiFor(const TolvekClient& client);

}  // namespace tolvek
