// The records that endpoint answers are read into. A required text that is missing or of another
// type makes fromJson throw FormatError; optional fields become none; integer fields accept an
// integer or a real, truncated toward zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/model/member.h"
#include "core/model/public_room.h"

namespace tolvek {

// The service's web origin; invite links without a "url" are built on it.
inline constexpr std::string_view kServiceWebOrigin = "https://tolvek.app";

// Reading helpers shared by the records (and the communities' own HTTP layer).
std::string requiredText(const Json& v, std::string_view key);
// An integer or a real number truncated toward zero; none when absent or not a number.
std::optional<int64_t> optTruncated(const Json& v, std::string_view key);

struct SignupStart {
  std::string status;    // "invited", "waitlist", ...
  std::string username;
};

struct SignupStatus {
  std::string username;
  std::optional<std::string> emailMasked;
  static SignupStatus fromJson(const Json& v);
};

struct EmailStatus {
  bool verified = false;
  std::optional<std::string> email;
  std::optional<std::string> pendingEmail;
  static EmailStatus fromJson(const Json& v);
};

struct MyBadges {
  std::vector<std::string> all;
  std::vector<std::string> shown;
  static MyBadges fromJson(const Json& v);
};

struct AdminInviteCode {
  std::string code;
  std::optional<std::string> label;
  int64_t uses = 0;
  int64_t maxUses = 0;
  bool active = false;
  std::optional<std::string> createdByUsername;
  std::vector<Member> redeemedBy;
  static AdminInviteCode fromJson(const Json& v);
};

struct AdminUserHit {
  std::string userId;
  std::optional<std::string> displayname;
  std::optional<std::string> username;
  std::vector<std::string> badges;
  bool isBot = false;
  // Teaches People the names, as every construction does.
  AdminUserHit(std::string userId, std::optional<std::string> displayname, std::optional<std::string> username,
               std::vector<std::string> badges, bool isBot);
  std::string handle() const;
  static AdminUserHit fromJson(const Json& v);
};

struct BotCredentials {
  std::string username;
  std::string accessToken;
  static BotCredentials fromJson(const Json& v);
};

struct UserHit {
  std::string userId;
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;
  std::optional<std::string> username;
  std::vector<std::string> badges;
  bool isBot = false;
  UserHit(std::string userId, std::optional<std::string> displayName, std::optional<std::string> avatarUrl,
          std::optional<std::string> username, std::vector<std::string> badges, bool isBot);
  std::string name() const;
  std::string handle() const;
  // A member with membership leave; never carries the avatar.
  Member asMember() const;
  static UserHit fromJson(const Json& v);
};

struct InviteLink {
  std::string code;
  std::string url;
  std::optional<int64_t> expiresTs;
  std::optional<int64_t> maxUses;
  int64_t uses = 0;
  static InviteLink fromJson(const Json& v);
};

enum class InviteKind { group, community };

struct InvitePreview {
  std::string code;
  InviteKind kind = InviteKind::group;
  std::string name;
  std::optional<std::string> topic;
  std::optional<std::string> avatarUrl;
  int64_t memberCount = 0;
  bool alreadyMember = false;
  std::optional<std::string> roomId;
  std::optional<std::string> slug;
  static InvitePreview fromJson(std::string code, const Json& v);
};

struct PublicRoomsPage {
  std::optional<std::string> next;
  std::vector<PublicRoom> rooms;
};

struct UploadResult {
  std::string contentUri;
  std::optional<int64_t> expiresAt;
  static UploadResult fromJson(const Json& v);
};

struct RtcRegion {
  std::string id;
  std::string name;
  std::string probeUrl;
  static RtcRegion fromJson(const Json& v);
};

struct RtcToken {
  std::string url;
  std::string token;
  std::string region;
  static RtcToken fromJson(const Json& v);
};

}  // namespace tolvek
