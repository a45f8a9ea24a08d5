// SearchPaletteController: the search palette's state without its widgets. It waits 200 ms after
// the last change of the query before it searches, runs one search at a time under a generation
// counter (an answer that comes back after the query, scope or order moved on is dropped), pages
// further results without showing one twice, keeps a time-out apart from other failures, and
// holds the selected row.
//
// SearchDeps: what the palette needs of the signed-in client, as six functions, so that tests
// drive the controller with a search of their own.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/notifier.h"
#include "base/task.h"
#include "search/search_models.h"

namespace tolvek {

class Room;

struct SearchDeps {
  std::function<Task<SearchPage>(SearchRequest)> search;
  std::function<std::string()> me;  // "" when nobody is signed in
  std::function<std::shared_ptr<Room>(const std::string& roomId)> roomOf;
  std::function<std::string(const std::string& roomId)> roomLabel;
  std::function<std::optional<std::string>(const SearchScope&, const std::string& value)> resolveSender;
  std::function<std::optional<std::string>(const SearchScope&, const std::string& value)> resolveChannel;
};

// Whether a failure is a request that got no answer in time.
bool isSearchTimeout(const std::exception_ptr& failure);
// The sentence a user sees for a failed search or context request: errorText, except for an answer
// that could not be read, whose own text names JSON fields and is in no user's language.
std::string searchFailureText(const std::exception_ptr& failure);

class SearchPaletteController : public ChangeNotifier {
 public:
  static constexpr int64_t kDebounceMs = 200;
  using SearchFn = std::function<Task<SearchPage>(SearchRequest)>;

  explicit SearchPaletteController(SearchFn search);
  ~SearchPaletteController() override;
  SearchPaletteController(const SearchPaletteController&) = delete;
  SearchPaletteController& operator=(const SearchPaletteController&) = delete;

  SearchInput input() const { return parseSearchInput(text_); }
  // The selected hit, clamped to the list; none without hits.
  const SearchHit* current() const;

  const std::optional<SearchScope>& scope() const { return scope_; }
  SearchOrder order() const { return order_; }
  const std::string& text() const { return text_; }
  const std::optional<std::string>& senderId() const { return senderId_; }
  const std::optional<std::string>& channelRoomId() const { return channelRoomId_; }
  int64_t generation() const { return generation_; }
  SearchStatus status() const { return status_; }
  const std::vector<SearchHit>& hits() const { return hits_; }
  const std::optional<std::string>& next() const { return next_; }
  bool loadingMore() const { return loadingMore_; }
  const std::exception_ptr& error() const { return error_; }
  size_t selected() const { return selected_; }
  bool debouncing() const { return timer_.active(); }

  // Stores the query with what the palette resolved of it and searches after the debounce.
  void setText(std::string text, std::optional<std::string> senderId, std::optional<std::string> channelRoomId);
  // A different scope (by kind and id) is stored and searched at once; the same one does nothing.
  void setScope(SearchScope scope, std::optional<std::string> senderId = std::nullopt,
                std::optional<std::string> channelRoomId = std::nullopt);
  void setOrder(SearchOrder order);
  void select(size_t index);
  void moveSelection(int delta);
  void loadMore();
  void retry();
  // Drops any answer still under way; nothing notifies afterwards.
  void dispose();

 private:
  void restart(bool now);
  void run(int64_t generation);
  Task<void> runSearch(int64_t generation, SearchRequest request);
  Task<void> runMore(int64_t generation, SearchRequest request);
  SearchRequest request() const;
  void notify();

  SearchFn search_;
  std::optional<SearchScope> scope_;
  SearchOrder order_ = SearchOrder::recent;
  std::string text_;
  std::optional<std::string> senderId_, channelRoomId_;
  Timer timer_;
  int64_t generation_ = 0;
  SearchStatus status_ = SearchStatus::idle;
  std::vector<SearchHit> hits_;
  std::optional<std::string> next_;
  bool loadingMore_ = false;
  std::exception_ptr error_;
  size_t selected_ = 0;
  bool disposed_ = false;
  // Expires with the controller: a search that answers later finds it gone.
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

}  // namespace tolvek
