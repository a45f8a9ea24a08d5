// The administration pages' decisions: the invite form's numbers, the bot user name, the texts
// built from counts, the check an invite code passes before it goes into a request, and the user
// search that waits for typing to pause and never lets an older answer replace a newer one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/api/api_records.h"

namespace tolvek {

inline constexpr int64_t kMaxInviteUses = 10000;
inline constexpr int64_t kMaxInviteCount = 100;
inline constexpr int kMaxInviteLabel = 80;
inline constexpr int kAdminInvitesWideMin = 460;
inline constexpr int kShownRedeemers = 50;
inline constexpr int64_t kAdminSearchDelayMs = 250;

// The trimmed text as a whole number in 1..max, or none.
std::optional<int64_t> boundedNumber(const std::string& text, int64_t max);
// Trimmed and lower-cased, 3 to 20 of a-z and 0-9.
bool validBotUsername(const std::string& text);
std::string botUsernameToSend(const std::string& text);
// An invite code as it may travel in a path: 4 to 64 of A-Z, a-z, 0-9, "_" and "-".
bool validInviteCodeText(const std::string& code);

// "5 códigos criados" / "1 code created" by the locale's plural rules.
std::string codesCreatedText(int64_t n);
// "3 de 10 usos, encerrado · criado por @ana" and the English form.
std::string inviteUsesLine(const AdminInviteCode& code);
// "e mais 70" / "and 70 more" when more than 50 used the code; none otherwise.
std::optional<std::string> moreRedeemersText(size_t redeemers);
// The toast of a changed account: display name, else the handle.
std::string adminHitName(const AdminUserHit& hit);
std::string botChangedText(const AdminUserHit& answer);
std::string badgesChangedText(const AdminUserHit& answer);
// The hit's badge list with the key added (on) or removed.
std::vector<std::string> withBadge(const std::vector<std::string>& badges, const std::string& wireKey, bool on);
// Every entry of the list with the answer's user id replaced by the answer.
void replaceHit(std::vector<AdminUserHit>& hits, const AdminUserHit& answer);
void replaceCode(std::vector<AdminInviteCode>& codes, const AdminInviteCode& answer);

// The administration's user search. Every change of the text restarts a 250 ms wait; only the
// last text of a burst is asked for. Each request carries a sequence number, and an answer is
// kept only when no later search has started since: an old, slow answer never replaces the list
// of a newer text. An empty text clears the list without asking.
class AdminUserSearch : public ChangeNotifier {
 public:
  using Request = std::function<Task<std::vector<AdminUserHit>>(std::string text)>;
  using Failure = std::function<void(std::exception_ptr)>;
  AdminUserSearch(Request request, Failure onFailure);
  ~AdminUserSearch();

  void textChanged(const std::string& text);
  const std::vector<AdminUserHit>& hits() const { return hits_; }
  std::vector<AdminUserHit>& mutableHits() { return hits_; }
  bool searching() const { return inFlight_ > 0; }
  const std::string& text() const { return text_; }
  // "Ninguém encontrado" shows when nothing was found for a non-empty text and nothing runs.
  bool showNoneFound() const;
  uint64_t sequence() const { return sequence_; }

 private:
  Task<void> run(std::string text, uint64_t sequence);
  Request request_;
  Failure onFailure_;
  std::vector<AdminUserHit> hits_;
  std::string text_;
  Timer timer_;
  uint64_t sequence_ = 0;
  int inFlight_ = 0;
  LifeGuard life_;
};

}  // namespace tolvek
