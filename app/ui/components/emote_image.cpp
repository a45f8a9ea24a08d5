/*
 * Turns an emote's URL into pixels: the client supplies the cached file, the decoded picture is
 * shared through ImageCache, and paintEmote draws it centred, or a rounded square when there is no
 * file. EmoteImage wraps this in a widget that listens for the file's media key and queues a
 * redraw when it is announced, so that the next draw looks the file up again.
 */
#include "ui/components/emote_image.h"

#include <gdkmm/general.h>

#include <set>

#include "core/client/tolvek_client.h"
#include "core/media/media_helpers.h"
#include "ui/components/image_cache.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/scope.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

// Files that did not decode, by cache key: they are not tried again on every draw.
std::set<std::string>& brokenPictures() {
  static std::set<std::string> keys;
  return keys;
}

}  // namespace

std::string emoteMediaKey(const std::string& url) { return mediaKey(url); }

bool emoteFileCached(TolvekClient* client, const std::string& url) {
  return client && client->mediaFile(url).has_value();
}

Glib::RefPtr<Gdk::Pixbuf> emotePicture(TolvekClient* client, const std::string& url, int side) {
  if (!client || url.empty() || side <= 0) return {};
  auto file = client->mediaFile(url);
  if (!file) return {};
  // Path and side together form the key, so one file at 24 and at 48 pixels makes two cache
  // entries, and a failed decode is remembered per size too.
  const std::string key = "emote:" + file->string() + ":" + std::to_string(side);
  if (auto cached = ImageCache::instance().get(key)) return cached;
  if (brokenPictures().count(key)) return {};
  try {
    auto picture = Gdk::Pixbuf::create_from_file(file->string(), side, side, true);
    ImageCache::instance().put(key, picture);
    return picture;
  } catch (const Glib::Error&) {
    brokenPictures().insert(key);
    return {};
  }
}

void paintEmote(const Cairo::RefPtr<Cairo::Context>& cr, TolvekClient* client, const std::string& url, double x,
                double y, double side) {
  // Asked apart from emotePicture, which returns empty both for a missing file and for a broken
  // one: the first gets the placeholder, the second leaves the square blank.
  if (!emoteFileCached(client, url)) {
    const auto c = palette::rgba(palette::kRaisedHigh);
    cr->save();
    roundedRect(cr, x, y, side, side, pxf(4));
    cr->set_source_rgba(c.r, c.g, c.b, c.a);
    cr->fill();
    cr->restore();
    return;
  }
  auto picture = emotePicture(client, url, int(std::lround(side)));
  if (!picture) return;
  const double w = picture->get_width(), h = picture->get_height();
  cr->save();
  // Decoding keeps the proportions, so a 64 by 32 file at side 24 becomes 24 by 12 and is moved
  // down by (24 - 12) / 2 = 6.
  Gdk::Cairo::set_source_pixbuf(cr, picture, x + (side - w) / 2, y + (side - h) / 2);
  cr->paint();
  cr->restore();
}

EmoteImage::EmoteImage(std::string url, std::string name, double size, bool tooltip)
    : url_(std::move(url)), size_(size) {
  set_size_request(px(size_), px(size_));
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  if (tooltip) set_tooltip_text(":" + name + ":");
  get_style_context()->add_class("emote-image");
}

void EmoteImage::setClient(TolvekClient* client) {
  if (client == client_ && clientGiven_) return;
  clientGiven_ = true;
  client_ = client;
  ready_.reset();
  if (client_) {
    const std::string key = emoteMediaKey(url_);
    ready_ = client_->mediaReady().listen([this, key](const std::string& k) {
      if (k == key) queue_draw();
    });
  }
  queue_draw();
}

void EmoteImage::on_hierarchy_changed(Gtk::Widget* previous) {
  Gtk::DrawingArea::on_hierarchy_changed(previous);
  if (clientGiven_) return;
  Scope* scope = Scope::maybeOf(*this);
  TolvekClient* client = scope ? &scope->client : nullptr;
  if (client != client_) {
    setClient(client);
    // setClient marks the client as given; clearing the mark keeps this one a default, so a later
    // move under another Scope is still followed.
    clientGiven_ = false;
  }
}

bool EmoteImage::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double side = std::min(get_allocated_width(), get_allocated_height());
  paintEmote(cr, client_, url_, (get_allocated_width() - side) / 2, (get_allocated_height() - side) / 2, side);
  return true;
}

}  // namespace tolvek
