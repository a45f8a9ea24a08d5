/*
 * Builds room members and picks the name to show for them. The constructor reports each new member
 * to People, while the name lookups work from the member's own fields.
 */
#include "core/model/member.h"

#include "base/text.h"
#include "core/model/people.h"

namespace tolvek {

Member::Member(Membership m, std::string id, MemberInit init)
    : userId(std::move(id)),
      displayName(std::move(init.displayName)),
      avatar(std::move(init.avatar)),
      membership(m),
      username(std::move(init.username)),
      badges(std::move(init.badges)),
      isBot(init.isBot),
      isPlus(init.isPlus) {
  // Runs after the fields are set, because the parameters have been moved from by now. Copying a
  // Member does not come through here.
  learn();
}

void Member::learn() const { People::instance().learn(userId, displayName, username); }

std::string Member::handle() const { return handleFor(userId, username); }

std::string Member::name() const {
  if (displayName) {
    std::string t = trimmed(*displayName);
    if (!t.empty()) return t;
  }
  return handle();
}

bool readPlus(const Json& content) {
  auto b = optBool(content, "zentor.plus");
  return b && *b;
}

}  // namespace tolvek
