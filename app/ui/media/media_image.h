// A picture of a message inside the chat: the server's thumbnail in a bounded box (or a square
// cell of a grid), the library's file for GIFs so they animate, the download chip while the file
// is not in the library, the expiry badge, a show-in-folder button under the pointer, and the
// expired box once the server dropped a file that was never downloaded. A click opens it.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gdkmm/pixbufanimation.h>
#include <gtkmm/overlay.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/notifier.h"
#include "base/task.h"
#include "core/media/inline_layout.h"
#include "core/model/message.h"

namespace tolvek {

class MediaLibrary;
class TolvekClient;

struct MediaImageOptions {
  std::optional<double> available{};     // the row's width; none: unbounded
  std::optional<BoxSize> size{};         // a fixed box (grid cells): the picture covers it
  std::function<void(const MediaRef&)> onOpen{};
  // Without onOpen, a click opens the viewer over this room's pictures.
  std::optional<std::string> roomId{};
};

class MediaImage : public Gtk::Overlay {
 public:
  MediaImage(MediaRef media, TolvekClient& client, MediaImageOptions options);
  ~MediaImage() override;

  const MediaRef& media() const { return media_; }
  BoxSize box() const { return box_; }
  // What the picture area shows now (for tests and screenshots).
  enum class Shows { placeholder, thumbnail, file, animation, broken, expired };
  Shows shows() const { return shows_; }
  Gtk::Widget* chip() const { return chip_; }

 private:
  class Picture;
  void rebuild();
  void open();
  void showPicture(const std::filesystem::path& file, bool fromLibrary, bool gif);
  Task<void> decode(std::filesystem::path file, bool gif, int width);

  MediaRef media_;
  TolvekClient& client_;
  MediaLibrary& library_;
  MediaImageOptions options_;
  BoxSize box_;
  Shows shows_ = Shows::placeholder;
  std::string shownKey_;
  Picture* picture_ = nullptr;
  Gtk::Widget* chip_ = nullptr;
  Gtk::Widget* badge_ = nullptr;
  Gtk::Widget* folder_ = nullptr;
  Gtk::Widget* expiredBox_ = nullptr;
  bool hovered_ = false;
  Subscription librarySub_;
  Subscription readySub_;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

// Where a file card's message lives, so that a video or audio file in the library plays inline:
// the player key is made of the room id, the stable id (the transaction id when there is one, so
// the player survives the local echo's replacement) and the content URI.
struct FilePlayerContext {
  std::string roomId;
  std::string stableId;
  std::optional<std::string> eventId;
  TolvekClient* client = nullptr;  // for the full-screen viewer
};

// A card for any other file: icon, name and status (download, downloading with progress, error
// with retry, in the library, expired), with the action that fits the state. With a player
// context, a video or audio file in the library shows as its player instead.
class MediaFileCard : public Gtk::Box {
 public:
  MediaFileCard(MediaRef media, MediaLibrary& library, std::string fallbackName, double maxWidth = 320,
                std::optional<FilePlayerContext> player = std::nullopt);
  std::string statusText() const;
  // The inline player while one shows (tests).
  Gtk::Widget* player() const { return player_; }

 private:
  void rebuild();
  Gtk::Widget* buildCard();
  bool showPlayer(const std::filesystem::path& file);
  void primary();
  std::optional<FilePlayerContext> playerContext_;
  std::optional<std::filesystem::path> playerFile_;
  Gtk::Widget* player_ = nullptr;
  MediaRef media_;
  MediaLibrary& library_;
  std::string fallbackName_;
  double maxWidth_;
  Subscription librarySub_;
  Subscription progressSub_;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

// Pictures of one group as square cells, 2 or 3 columns.
class MediaGrid : public Gtk::Box {
 public:
  MediaGrid(std::vector<MediaRef> items, TolvekClient& client, std::optional<double> available,
            std::function<void(const MediaRef&)> onOpen, std::optional<std::string> roomId = std::nullopt);
  const GridLayout& layout() const { return layout_; }
  std::vector<MediaImage*> cells() const { return cells_; }

 private:
  GridLayout layout_;
  std::vector<MediaImage*> cells_;
};

}  // namespace tolvek
