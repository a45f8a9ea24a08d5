/*
 * Turns the JSON answers of endpoints into typed records. The fromJson functions pull texts,
 * numbers, flags and lists out by key, and a missing required text stops the reading with a
 * FormatError, so the caller gets no half-filled record. User hits and redeemed members do more
 * than hold data: constructing one also passes its user id and names to the shared People
 * instance, so parsing an answer has an effect outside the returned record.
 */
#include "core/api/api_records.h"

#include <cmath>

#include "core/model/people.h"

namespace tolvek {

// Throws with the key in the message, so a bad answer can be traced to its field. The test is for
// presence: this function does not itself reject an empty string.
std::string requiredText(const Json& v, std::string_view key) {
  auto s = optString(v, key);
  if (!s) throw FormatError("answer without the text \"" + std::string(key) + "\"");
  return *s;
}

std::optional<int64_t> optTruncated(const Json& v, std::string_view key) { return optTruncatedInt(v, key); }

namespace {
// An absent flag and an explicit false both read as false.
bool recordIsTrue(const Json& v, std::string_view key) {
  auto b = optBool(v, key);
  return b && *b;
}
}  // namespace

SignupStatus SignupStatus::fromJson(const Json& v) {
  return SignupStatus{requiredText(v, "username"), optString(v, "email_masked")};
}

EmailStatus EmailStatus::fromJson(const Json& v) {
  return EmailStatus{recordIsTrue(v, "email_verified"), optString(v, "email"), optString(v, "pending_email")};
}

MyBadges MyBadges::fromJson(const Json& v) { return MyBadges{stringList(v, "all"), stringList(v, "shown")}; }

AdminInviteCode AdminInviteCode::fromJson(const Json& v) {
  AdminInviteCode c;
  c.code = requiredText(v, "code");
  c.label = optString(v, "label");
  // A missing count becomes 0 here, so for maxUses an absent limit and a sent 0 look the same.
  // InviteLink keeps its maxUses optional instead.
  c.uses = optTruncated(v, "uses").value_or(0);
  c.maxUses = optTruncated(v, "max_uses").value_or(0);
  c.active = recordIsTrue(v, "active");
  c.createdByUsername = optString(v, "created_by_username");
  if (const JsonArray* list = optArray(v, "redeemed_by")) {
    for (const Json& entry : *list) {
      // Entries that aren't objects are skipped, but an object without "user_id" throws below and
      // fails the whole code, not just that entry.
      if (!entry.is_object()) continue;
      MemberInit init;
      init.username = optString(entry, "username");
      // Member's construction teaches People the user name.
      c.redeemedBy.emplace_back(Membership::leave, requiredText(entry, "user_id"), std::move(init));
    }
  }
  return c;
}

AdminUserHit::AdminUserHit(std::string id, std::optional<std::string> dn, std::optional<std::string> un,
                           std::vector<std::string> b, bool bot)
    : userId(std::move(id)), displayname(std::move(dn)), username(std::move(un)), badges(std::move(b)), isBot(bot) {
  // Passes the members, not the parameters: the parameters were moved from in the initializer
  // list.
  People::instance().learn(userId, displayname, username);
}

std::string AdminUserHit::handle() const { return handleFor(userId, username); }

// The keys differ from those of UserHit: "displayname" rather than "display_name", plain "badges",
// and a bot is told by "kind" rather than by a flag.
AdminUserHit AdminUserHit::fromJson(const Json& v) {
  return AdminUserHit(requiredText(v, "user_id"), optString(v, "displayname"), optString(v, "zentor.username"),
                      stringList(v, "badges"), optString(v, "kind") == "bot");
}

BotCredentials BotCredentials::fromJson(const Json& v) {
  BotCredentials b;
  b.username = optString(v, "zentor.username").value_or("");
  b.accessToken = requiredText(v, "access_token");
  // Called for its check alone: an answer without a user id is refused although the id isn't kept.
  requiredText(v, "user_id");
  return b;
}

UserHit::UserHit(std::string id, std::optional<std::string> dn, std::optional<std::string> avatar,
                 std::optional<std::string> un, std::vector<std::string> b, bool bot)
    : userId(std::move(id)),
      displayName(std::move(dn)),
      avatarUrl(std::move(avatar)),
      username(std::move(un)),
      badges(std::move(b)),
      isBot(bot) {
  People::instance().learn(userId, displayName, username);
}

// The handle stands in when there is no display name; a display name that is present but empty is
// returned as it is.
std::string UserHit::name() const { return displayName ? *displayName : handle(); }
std::string UserHit::handle() const { return handleFor(userId, username); }

Member UserHit::asMember() const {
  MemberInit init;
  init.displayName = displayName;
  init.username = username;
  init.badges = badges;
  init.isBot = isBot;
  return Member(Membership::leave, userId, std::move(init));
}

UserHit UserHit::fromJson(const Json& v) {
  return UserHit(requiredText(v, "user_id"), optString(v, "display_name"), optString(v, "avatar_url"),
                 optString(v, "zentor.username"), stringList(v, "zentor.badges"), recordIsTrue(v, "zentor.bot"));
}

InviteLink InviteLink::fromJson(const Json& v) {
  InviteLink l;
  l.code = requiredText(v, "code");
  // The fallback needs l.code, which is why the code is read first: code "abc" without a "url"
  // gives the web origin followed by "/i/abc".
  if (auto url = optString(v, "url")) {
    l.url = std::move(*url);
  } else {
    l.url = kServiceWebOrigin;
    l.url.append("/i/").append(l.code);
  }
  l.expiresTs = optTruncated(v, "expires_ts");
  l.maxUses = optTruncated(v, "max_uses");
  l.uses = optTruncated(v, "uses").value_or(0);
  return l;
}

// The code comes from the caller, as it isn't read from the answer. The answer's own fields are
// preferred, and the nested "community" object fills in the name and supplies the slug.
InvitePreview InvitePreview::fromJson(std::string code, const Json& v) {
  InvitePreview p;
  p.code = std::move(code);
  // optObject checks the type and field fetches the value, so community is null unless it really
  // is an object.
  const Json* community = optObject(v, "community") ? field(v, "community") : nullptr;
  // A missing or unknown kind counts as a group.
  p.kind = optString(v, "kind") == "community" ? InviteKind::community : InviteKind::group;
  // A "name" that is present but empty still wins over the community's name.
  if (auto n = optString(v, "name")) {
    p.name = *n;
  } else if (community) {
    p.name = optString(*community, "name").value_or("");
  }
  p.topic = optString(v, "topic");
  if (!p.topic) p.topic = optString(v, "description");
  p.avatarUrl = optString(v, "avatar_url");
  p.memberCount = optTruncated(v, "member_count").value_or(0);
  p.alreadyMember = recordIsTrue(v, "already_member");
  p.roomId = optString(v, "room_id");
  if (community) p.slug = optString(*community, "slug");
  return p;
}

UploadResult UploadResult::fromJson(const Json& v) {
  return UploadResult{requiredText(v, "content_uri"), optTruncated(v, "zentor.expires_at")};
}

RtcRegion RtcRegion::fromJson(const Json& v) {
  RtcRegion r{requiredText(v, "id"), requiredText(v, "name"), requiredText(v, "probe_url")};
  // The region's "url" must be there but is dropped; the record keeps just the probe address.
  requiredText(v, "url");
  return r;
}

RtcToken RtcToken::fromJson(const Json& v) {
  return RtcToken{requiredText(v, "url"), requiredText(v, "token"), requiredText(v, "region")};
}

}  // namespace tolvek
