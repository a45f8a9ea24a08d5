// Communities: the communities controller of one signed-in shell. It holds the communities the
// user has joined and been invited to, the ones it has loaded by slug, and the inbox's unread
// count, and tells its listeners when any of them changes. The shell creates one per session
// and disposes it with the shell.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/api/api_records.h"

namespace tolvek {

class TolvekClient;

struct Community {
  std::string slug;
  std::string name;
  bool operator==(const Community&) const = default;
};

class Communities : public ChangeNotifier {
 public:
  // The controller of the client's session; it follows the client's inbox count.
  static std::unique_ptr<Communities> forClient(TolvekClient& client);
  explicit Communities(TolvekClient& client);
  Communities(const Communities&) = delete;
  Communities& operator=(const Communities&) = delete;

  const std::vector<Community>& joined() const { return joined_; }
  const std::vector<Community>& invited() const { return invited_; }
  int64_t inboxUnread() const;
  // A community loaded earlier, without any request; none for a slug it does not hold.
  std::optional<Community> loaded(const std::string& slug) const;

  // Takes what a load brought: the lists and every community in them by slug.
  void setLists(std::vector<Community> joined, std::vector<Community> invited);
  void remember(Community community);

  // The preview of an invite code, as the server describes it.
  Task<InvitePreview> invitePreview(std::string code);
  // Joins through the invite: the room id and the community slug that the answer names.
  Task<std::pair<std::optional<std::string>, std::optional<std::string>>> joinInvite(InvitePreview preview);

  // Stops following the client; nothing is told after this.
  void dispose();
  bool disposed() const { return disposed_; }

 private:
  TolvekClient& client_;
  std::vector<Community> joined_, invited_;
  std::map<std::string, Community> loaded_;
  Subscription inboxSub_;
  bool disposed_ = false;
};

// Where a join through an invite leads: the answer's room id, else the preview's; the slug of the
// answer's community, else the preview's.
std::pair<std::optional<std::string>, std::optional<std::string>> inviteJoinTargets(const JsonObject& answer,
                                                                                     const InvitePreview& preview);

// What the sidebar's communities side lists under its filter (trimmed and lower-cased; empty: no
// filtering): the invited communities in the controller's order, then the joined ones by their
// lower-cased names. A community matches when its lower-cased name contains the filter, or else
// its slug does.
struct CommunitiesSideLists {
  std::vector<Community> invited, joined;
};
bool communityMatches(const Community& community, std::string_view filter);
CommunitiesSideLists communitiesSideLists(const Communities& communities, std::string_view filter);

}  // namespace tolvek
