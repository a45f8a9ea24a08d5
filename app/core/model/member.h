// One member of a room, of any membership. Creating one teaches People its names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/model/chat_enums.h"

namespace tolvek {

struct MemberInit {
  std::optional<std::string> avatar{};
  std::vector<std::string> badges{};
  std::optional<std::string> displayName{};
  bool isBot = false;
  bool isPlus = false;
  std::optional<std::string> username{};
};

struct Member {
  std::string userId;
  std::optional<std::string> displayName;
  std::optional<std::string> avatar;
  Membership membership;
  std::optional<std::string> username;
  std::vector<std::string> badges;
  bool isBot = false;
  bool isPlus = false;  // lets the user's animated avatar play

  Member(Membership membership, std::string userId, MemberInit init = {});

  // Teaches People this member's display name and user name.
  void learn() const;
  // handleFor(userId, username).
  std::string handle() const;
  // The trimmed display name when not blank, else the handle.
  std::string name() const;

  // The cache record (reading teaches People too). fromJson throws FormatError when unreadable.
  Json toJson() const;
  static Member fromJson(const Json& record);

  bool operator==(const Member&) const = default;
};

// True only when content's "zentor.plus" is the boolean true.
bool readPlus(const Json& content);

}  // namespace tolvek
