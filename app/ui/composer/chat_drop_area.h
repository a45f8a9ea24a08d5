// The chat view as a drop target for files: while files are dragged over it, the drop overlay
// covers it ("Drop to attach"); a drop hands the dropped files' paths (folders left out) and
// whether Shift is held to onDrop.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvek {

class ChatDropArea {
 public:
  using OnDrop = std::function<void(std::vector<std::string> paths, bool shift)>;
  ChatDropArea(Gtk::Widget& area, OnDrop onDrop, bool enabled);
  ~ChatDropArea();
  ChatDropArea(const ChatDropArea&) = delete;
  ChatDropArea& operator=(const ChatDropArea&) = delete;

  bool dragging() const { return dragging_; }
  Gtk::Widget* overlay() const { return overlay_; }
  // What a drop of these URIs does (the drag-and-drop handler calls it; so may tests).
  void dropped(const std::vector<std::string>& uris, bool shift);
  void setDragging(bool dragging);

 private:
  Gtk::Widget& area_;
  OnDrop onDrop_;
  bool enabled_;
  bool dragging_ = false;
  Gtk::Widget* overlay_ = nullptr;
  std::vector<sigc::connection> connections_;
};

// The overlay itself: the dimmed area with the dashed card, its icons and two lines of text.
Gtk::Widget* makeDropOverlay();

}  // namespace tolvek
