/*
 * Turns changes of query, scope and order into searches and keeps the hits, status and selection
 * for listeners. The setters store their values and go through restart, which raises generation_
 * and then searches at once, waits for the timer or clears the results. runSearch replaces the
 * hits with a first page; loadMore and runMore append the page that next_ names. Both coroutines
 * compare their starting generation with generation_ after the await, so a superseded answer
 * changes nothing.
 */
#include "search/search_controller.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "base/json.h"
#include "core/api/api_exception.h"
#include "core/api/error_text.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

bool isSearchTimeout(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    // The type behind an exception_ptr shows only by rethrowing it, so the handlers below do the
    // sorting.
    std::rethrow_exception(failure);
  } catch (const ApiException& e) {
    return e.timedOut;
  } catch (...) {
    return false;
  }
}

std::string searchFailureText(const std::exception_ptr& failure) {
  if (!failure) return tr("Algo deu errado.", "Something went wrong.");
  try {
    std::rethrow_exception(failure);
  } catch (const FormatError&) {
    return tr("O servidor respondeu num formato inesperado.", "The server answered in an unexpected format.");
  } catch (...) {
  }
  return errorText(failure);
}

SearchPaletteController::SearchPaletteController(SearchFn search) : search_(std::move(search)) {}

SearchPaletteController::~SearchPaletteController() { timer_.cancel(); }

const SearchHit* SearchPaletteController::current() const {
  if (hits_.empty()) return nullptr;
  return &hits_[std::min(selected_, hits_.size() - 1)];
}

void SearchPaletteController::notify() {
  if (!disposed_) notifyListeners();
}

void SearchPaletteController::setText(std::string text, std::optional<std::string> senderId,
                                      std::optional<std::string> channelRoomId) {
  text_ = std::move(text);
  senderId_ = std::move(senderId);
  channelRoomId_ = std::move(channelRoomId);
  restart(false);
}

void SearchPaletteController::setScope(SearchScope scope, std::optional<std::string> senderId,
                                       std::optional<std::string> channelRoomId) {
  // Equality covers kind and id, so a call that differs in label, sender or channel alone is
  // dropped together with its new values.
  if (scope_ && *scope_ == scope) return;
  scope_ = std::move(scope);
  senderId_ = std::move(senderId);
  channelRoomId_ = std::move(channelRoomId);
  restart(true);
}

void SearchPaletteController::setOrder(SearchOrder order) {
  if (order == order_) return;
  order_ = order;
  restart(true);
}

void SearchPaletteController::select(size_t index) {
  if (index >= hits_.size() || index == selected_) return;
  selected_ = index;
  notify();
}

void SearchPaletteController::moveSelection(int delta) {
  if (hits_.empty()) return;
  // Signed arithmetic keeps a negative delta from wrapping: with selected_ 1 and delta -5 the sum
  // -4 is clamped to 0.
  const int64_t last = int64_t(hits_.size()) - 1;
  const size_t next = size_t(std::clamp<int64_t>(int64_t(selected_) + delta, 0, last));
  if (next == selected_) return;
  selected_ = next;
  notify();
}

void SearchPaletteController::retry() { restart(true); }

void SearchPaletteController::dispose() {
  timer_.cancel();
  ++generation_;
  disposed_ = true;
}

SearchRequest SearchPaletteController::request() const {
  // Dereferences scope_, so run and loadMore check that a scope is set before they call this.
  return SearchRequest{.scope = *scope_,
                       .input = input(),
                       .order = order_,
                       .from = std::nullopt,
                       .senderId = senderId_,
                       .channelRoomId = channelRoomId_};
}

void SearchPaletteController::restart(bool now) {
  if (disposed_) return;
  timer_.cancel();
  ++generation_;
  // An overtaken runMore returns before its own reset, so without this line loadMore would stay
  // blocked.
  loadingMore_ = false;
  // A query of operators alone, such as "from:ana", leaves no free words and takes the idle path
  // below. While a search is under way the earlier hits stay in place.
  if (scope_ && !trim(input().text).empty()) {
    status_ = SearchStatus::searching;
    notify();
    if (now) {
      run(generation_);
    } else {
      // The callback reads generation_ when it fires. That is still this restart's number, since
      // restart and dispose cancel the timer before raising it.
      timer_.start(kDebounceMs, [this] { run(generation_); });
    }
    return;
  }
  status_ = SearchStatus::idle;
  hits_.clear();
  next_.reset();
  error_ = nullptr;
  selected_ = 0;
  notify();
}

void SearchPaletteController::run(int64_t generation) {
  if (!scope_) return;
  spawn("search", runSearch(generation, request()));
}

Task<void> SearchPaletteController::runSearch(int64_t generation, SearchRequest request) {
  std::weak_ptr<const int> alive = life_;
  Attempt<SearchPage> outcome = co_await attempt(search_(std::move(request)));
  // The life token is tested first, because generation_ is a member and must not be read once the
  // controller is destroyed.
  if (alive.expired() || generation != generation_) co_return;
  if (outcome.value) {
    hits_ = std::move(outcome.value->hits);
    next_ = std::move(outcome.value->next);
    error_ = nullptr;
    selected_ = 0;
    status_ = hits_.empty() ? SearchStatus::empty : SearchStatus::results;
  } else {
    error_ = outcome.failure;
    status_ = isSearchTimeout(outcome.failure) ? SearchStatus::timeout : SearchStatus::error;
  }
  notify();
}

void SearchPaletteController::loadMore() {
  if (disposed_ || !scope_ || !next_ || loadingMore_) return;
  // Set before notify, so a listener that calls loadMore again is turned away.
  loadingMore_ = true;
  notify();
  SearchRequest more = request();
  more.from = next_;
  spawn("search more", runMore(generation_, std::move(more)));
}

Task<void> SearchPaletteController::runMore(int64_t generation, SearchRequest request) {
  std::weak_ptr<const int> alive = life_;
  Attempt<SearchPage> outcome = co_await attempt(search_(std::move(request)));
  if (alive.expired() || generation != generation_) co_return;
  if (outcome.value) {
    std::set<std::string> shown;
    for (const SearchHit& hit : hits_) shown.insert(hit.key());
    // Only what was shown before is left out: two equal hits of the new page both stay.
    for (SearchHit& hit : outcome.value->hits) {
      if (!shown.count(hit.key())) hits_.push_back(std::move(hit));
    }
    // A page without a token ends paging, as loadMore needs next_. After a failure the old token
    // stays, so the same page can be asked for again.
    next_ = std::move(outcome.value->next);
  } else {
    error_ = outcome.failure;
  }
  loadingMore_ = false;
  notify();
}

}  // namespace tolvek
