// The search palette: a modal panel with the query field, the scope and order chips and the
// results, driven by the keyboard (arrows move, Enter opens, Esc closes). Opening a message
// closes it, parks a jump for the room's chat view and opens the room; a post or comment opens in
// the communities area. Ctrl+K opens it over the signed-in shell once the e-mail is verified.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "search/search_controller.h"
#include "search/search_models.h"

namespace tolvek {

class AppTextField;
class HoverTile;
class Nav;
class Room;
class Spinner;
class TolvekClient;

struct SearchActions {
  std::function<void(const std::string& roomId, const std::string& eventId)> openMessage;
  std::function<void(const std::string& slug, int64_t postId, std::optional<int64_t> commentId)> openPost;
};

// One result: the sender's avatar and name ("You" for me), the kind or room label, the time, the
// title and the snippet with its found words in the light accent. Hovering selects it.
struct SearchResultRowProps {
  SearchHit hit{};
  bool selected = false;
  std::shared_ptr<Room> room{};
  std::string roomLabel{};
  std::string me{};
  TolvekClient* client = nullptr;  // names and pictures; none shows the ids
  std::function<void()> onOpen{}, onHover{};
};

class SearchResultRow : public Gtk::Box {
 public:
  explicit SearchResultRow(SearchResultRowProps props);
  void setSelected(bool selected);
  bool selected() const;
  const SearchHit& hit() const { return props_.hit; }
  HoverTile& tile() { return *tile_; }

 private:
  SearchResultRowProps props_;
  HoverTile* tile_ = nullptr;
};

// The snippet's pieces as Pango markup: plain text as it is, found words bold in #B597F8.
std::string snippetMarkup(std::string_view snippet);

class SearchPalette : public Gtk::Box {
 public:
  // client may be none (tests of the logic of a row); scopes is never empty.
  SearchPalette(std::vector<SearchScope> scopes, SearchDeps deps, SearchActions actions, TolvekClient* client);
  ~SearchPalette() override;

  SearchPaletteController& controller() { return *controller_; }
  AppTextField& field() { return *field_; }
  // The rows of the results shown now.
  std::vector<SearchResultRow*> rows() const;
  Gtk::ScrolledWindow& resultList() { return scroller_; }
  // The text of the body's message ("" while results show).
  std::string bodyText() const;
  // Lays out now what the controller holds instead of on the next idle turn (tests).
  void refreshNow();

 private:
  void onText(const std::string& text);
  void setScope(const SearchScope& scope);
  bool onKey(GdkEventKey* event);
  void revealSelected();
  void open(const SearchHit& hit);
  void close();
  void queueRefresh();
  void refresh();
  void refreshChips();
  void refreshBody();
  void refreshSelection();

  std::vector<SearchScope> scopes_;
  SearchDeps deps_;
  SearchActions actions_;
  TolvekClient* client_;
  std::unique_ptr<SearchPaletteController> controller_;
  AppTextField* field_ = nullptr;
  Spinner* spinner_ = nullptr;
  Gtk::Box chips_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box body_{Gtk::ORIENTATION_VERTICAL};
  Gtk::ScrolledWindow scroller_;
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label bodyText_;
  // What the result list was built for.
  struct ShownList {
    std::vector<std::string> keys;
    bool more = false, loading = false;
  };
  std::optional<ShownList> shownList_;
  std::string message_;
  std::vector<SearchResultRow*> rows_;
  Subscription sub_;
  guint idle_ = 0;
};

// Shows the palette as a modal dialog over the opener's window, the first scope selected;
// completes when it closes.
Task<void> showSearchPalette(Gtk::Widget& opener, SearchActions actions, SearchDeps deps,
                             std::vector<SearchScope> scopes, TolvekClient* client = nullptr);
// The palette for where nav is: the scopes of its place, the client's search, and the actions
// that open a message's room (with a jump parked for it) or a community post. A community's name
// comes from the communities controller above the opener, when there is one.
void openSearch(Gtk::Widget& opener, TolvekClient& client, Nav& nav);
// Whether a search palette is open over the widget's window.
bool searchPaletteOpen(const Gtk::Widget& inside);

// Ctrl+K (no repeats) on the window: when enabled() holds, onSearch() runs and the key is taken;
// otherwise the key goes on to the focused control.
[[nodiscard]] Subscription installSearchShortcut(Gtk::Window& window, std::function<bool()> enabled,
                                                 std::function<void()> onSearch);

}  // namespace tolvek
