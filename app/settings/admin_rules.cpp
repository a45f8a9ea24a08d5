/*
 * Checks and normalises what an administrator types, words the results, and runs the user search.
 * The search is the only part with state: textChanged stores the text and restarts the timer, the
 * timer takes the next sequence number and starts run(), and run() awaits the request before it
 * touches the hits. Listeners are told when a search starts, when it ends and when an empty text
 * clears the list. The replace functions edit a list in place, and the remaining functions return
 * new values.
 */
#include "settings/admin_rules.h"

#include <algorithm>

#include "base/text.h"
#include "l10n/app_localizations.h"
#include "l10n/formatters.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

std::optional<int64_t> boundedNumber(const std::string& text, int64_t max) {
  const std::string t = trimmed(text);
  // Nine characters at most keep n below 1,000,000,000, so the loop can't overflow. Leading zeros
  // count towards the nine: "007" gives 7, while ten characters such as "0000000100" give none.
  if (t.empty() || t.size() > 9) return std::nullopt;
  int64_t n = 0;
  for (char c : t) {
    // Signs, decimal points and inner spaces end here too, so "+5" and "1 0" give none.
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > max) return std::nullopt;
  return n;
}

namespace {
// all_of is true for an empty string, so it is min that refuses one. Lengths are counted in bytes.
bool allOf(const std::string& s, size_t min, size_t max, bool (*ok)(char)) {
  return s.size() >= min && s.size() <= max && std::all_of(s.begin(), s.end(), ok);
}
}  // namespace

std::string botUsernameToSend(const std::string& text) {
  std::string t = trimmed(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 can be when char is signed.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return t;
}

bool validBotUsername(const std::string& text) {
  // The check runs on the normalised name, so " MyBot1 " passes as "mybot1". A request has to
  // carry the result of botUsernameToSend, not the typed text.
  return allOf(botUsernameToSend(text), 3, 20, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

bool validInviteCodeText(const std::string& code) {
  // Nothing is trimmed here, so a code with a space around it fails. The allowed characters need
  // no escaping in a URL path, and "/" or "?" would change its meaning.
  return allOf(code, 4, 64, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string codesCreatedText(int64_t n) {
  const auto& texts = L10n::current();
  const std::string num = std::to_string(n);
  // pluralOne picks the form instead of a plain n == 1, because languages differ in which numbers
  // take the singular.
  if (pluralOne(texts, n)) return tr(num + " código criado", num + " code created");
  return tr(num + " códigos criados", num + " codes created");
}

std::string inviteUsesLine(const AdminInviteCode& code) {
  const auto& texts = L10n::current();
  const std::string max = std::to_string(code.maxUses);
  // The noun agrees with the maximum, not with the uses so far: 1 use out of 10 reads "1 of 10
  // uses".
  std::string line = std::to_string(code.uses) + tr(" de ", " of ") +
                     (pluralOne(texts, code.maxUses) ? tr(max + " uso", max + " use") : tr(max + " usos", max + " uses"));
  if (!code.active) line += tr(", encerrado", ", closed");
  if (code.createdByUsername && !code.createdByUsername->empty())
    line += " · " + tr("criado por ", "created by ") + "@" + *code.createdByUsername;
  return line;
}

std::optional<std::string> moreRedeemersText(size_t redeemers) {
  // Returning early also keeps the unsigned subtraction below from wrapping. With 120 redeemers,
  // 120 - 50 gives "and 70 more".
  if (redeemers <= size_t(kShownRedeemers)) return std::nullopt;
  const std::string n = std::to_string(redeemers - kShownRedeemers);
  return tr("e mais " + n, "and " + n + " more");
}

std::string adminHitName(const AdminUserHit& hit) {
  if (hit.displayname && !hit.displayname->empty()) return *hit.displayname;
  return hit.handle();
}

std::string botChangedText(const AdminUserHit& answer) {
  const std::string name = adminHitName(answer);
  if (answer.isBot) return tr(name + " agora é uma conta de bot", name + " is now a bot account");
  return tr(name + " voltou a ser uma conta de pessoa", name + " is a person account again");
}

std::string badgesChangedText(const AdminUserHit& answer) {
  const std::string name = adminHitName(answer);
  return tr("Insígnias de " + name + " atualizadas", "Badges of " + name + " updated");
}

std::vector<std::string> withBadge(const std::vector<std::string>& badges, const std::string& wireKey, bool on) {
  std::vector<std::string> out = badges;
  if (on) {
    out.push_back(wireKey);
  } else {
    out.erase(std::remove(out.begin(), out.end(), wireKey), out.end());
  }
  return out;
}

// Order and length stay the same, and an id that isn't in the list changes nothing. Editing the
// list from mutableHits() this way doesn't notify the search's listeners.
void replaceHit(std::vector<AdminUserHit>& hits, const AdminUserHit& answer) {
  for (auto& h : hits)
    if (h.userId == answer.userId) h = answer;
}

void replaceCode(std::vector<AdminInviteCode>& codes, const AdminInviteCode& answer) {
  for (auto& c : codes)
    if (c.code == answer.code) c = answer;
}

AdminUserSearch::AdminUserSearch(Request request, Failure onFailure)
    : request_(std::move(request)), onFailure_(std::move(onFailure)) {
  life_.renew();
}

AdminUserSearch::~AdminUserSearch() { life_.end(); }

void AdminUserSearch::textChanged(const std::string& text) {
  text_ = text;
  // The sequence number is taken when the timer fires, not on each keystroke, so an answer that
  // arrives during the wait is still accepted.
  timer_.start(kAdminSearchDelayMs, [this] {
    const std::string t = trimmed(text_);
    // A newer search (or this clear) makes every answer still on its way stale.
    const uint64_t seq = ++sequence_;
    if (t.empty()) {
      hits_.clear();
      notifyListeners();
      return;
    }
    spawn("admin search", run(t, seq));
  });
}

bool AdminUserSearch::showNoneFound() const { return hits_.empty() && !searching() && !trimmed(text_).empty(); }

// The text is taken by value because the coroutine outlives the timer callback whose local string
// it was given.
Task<void> AdminUserSearch::run(std::string text, uint64_t sequence) {
  auto alive = life_.watch();
  // A count rather than a flag, because a slow search may still be running when the next one
  // starts.
  ++inFlight_;
  notifyListeners();
  Task<std::vector<AdminUserHit>> request = request_(text);
  Attempt<std::vector<AdminUserHit>> answer = co_await attempt(std::move(request));
  // The search may have been destroyed during the wait, so no member may be touched before this
  // check.
  if (!alive) co_return;
  // Stale answers are counted down too, otherwise searching() would stay true after an overtaken
  // search.
  --inFlight_;
  if (answer.failure) {
    // A failure leaves the previous hits in place, and one from an overtaken search is not
    // reported. onFailure_ may be empty, but request_ is called unchecked and must be set.
    if (sequence == sequence_ && onFailure_) onFailure_(answer.failure);
  } else if (sequence == sequence_) {
    hits_ = std::move(*answer.value);
  }
  notifyListeners();
}

}  // namespace tolvek
