// Where the session's access token lives: the desktop's secret store, one secret per data
// directory and user id. The token is never written to a file of ours.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/task.h"

namespace tolvek {

// The secret store cannot be reached or refused the operation. what() never holds the secret.
class SecretStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Keeps token for (dataDir, userId), replacing an earlier one. Throws SecretStoreError.
  virtual Task<void> save(std::string dataDir, std::string userId, std::string token) = 0;
  // The token for (dataDir, userId), or none when there is no such secret. Throws SecretStoreError.
  virtual Task<std::optional<std::string>> load(std::string dataDir, std::string userId) = 0;
  // Deletes the secret of (dataDir, userId) when there is one. Throws SecretStoreError.
  virtual Task<void> remove(std::string dataDir, std::string userId) = 0;
};

// The freedesktop Secret Service through libsecret, on the session bus.
std::unique_ptr<SecretStore> makeLibsecretStore();

// Secrets in memory, for tests. With available false every operation fails as if the desktop
// had no secret service.
class MemorySecretStore final : public SecretStore {
 public:
  bool available = true;
  std::map<std::pair<std::string, std::string>, std::string> secrets;

  Task<void> save(std::string dataDir, std::string userId, std::string token) override;
  Task<std::optional<std::string>> load(std::string dataDir, std::string userId) override;
  Task<void> remove(std::string dataDir, std::string userId) override;
};

}  // namespace tolvek
