// One custom emote drawn wherever emotes appear: its picture from the client's media cache,
// contained in a square, or a dark rounded placeholder while the file is not there yet. The
// message body paints emotes with paintEmote inside its own layout; EmoteImage is the widget form
// for lists such as the emotes editor.
#pragma once

#include <gtkmm/drawingarea.h>

#include <string>

#include "base/notifier.h"

namespace tolvek {

class TolvekClient;

// The decoded picture of url at side pixels, from the media cache; empty while the file is
// missing (asking for it starts its download) or when it cannot be decoded.
Glib::RefPtr<Gdk::Pixbuf> emotePicture(TolvekClient* client, const std::string& url, int side);
// True when the cached file of url exists (the picture may still fail to decode).
bool emoteFileCached(TolvekClient* client, const std::string& url);
// The key the client announces on its media-ready stream when the file of url arrives.
std::string emoteMediaKey(const std::string& url);
// Paints the emote in the square at (x, y): the picture contained, the placeholder without a
// file, nothing when the file is broken.
void paintEmote(const Cairo::RefPtr<Cairo::Context>& cr, TolvekClient* client, const std::string& url, double x,
                double y, double side);

class EmoteImage : public Gtk::DrawingArea {
 public:
  // size in logical pixels; with tooltip, hovering shows ":name:".
  EmoteImage(std::string url, std::string name, double size, bool tooltip);
  // The client to read from; by default the one of the Scope above, once the widget is in it.
  void setClient(TolvekClient* client);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_hierarchy_changed(Gtk::Widget* previous) override;

 private:
  std::string url_;
  double size_;
  TolvekClient* client_ = nullptr;
  bool clientGiven_ = false;
  Subscription ready_;
};

}  // namespace tolvek
