// The process-wide cache of decoded images: least recently used entries leave first once the
// cache holds more than its entry limit or its byte limit.
#pragma once

#include <gdkmm/pixbuf.h>

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace tolvek {

class ImageCache {
 public:
  static ImageCache& instance();

  void setLimits(int64_t maximumBytes, size_t maximumEntries);
  int64_t maximumBytes() const { return maxBytes_; }
  size_t maximumEntries() const { return maxEntries_; }

  // The image under key (now the most recently used), or an empty pointer.
  Glib::RefPtr<Gdk::Pixbuf> get(const std::string& key);
  // Keeps image under key; an image larger than the byte limit is not kept.
  void put(const std::string& key, Glib::RefPtr<Gdk::Pixbuf> image);
  void clear();

  size_t size() const { return entries_.size(); }
  int64_t bytes() const { return bytes_; }
  static int64_t bytesOf(const Glib::RefPtr<Gdk::Pixbuf>& image);

 private:
  struct Entry {
    std::string key;
    Glib::RefPtr<Gdk::Pixbuf> image;
    int64_t bytes;
  };
  void trim();

  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  int64_t bytes_ = 0;
  int64_t maxBytes_ = 100 << 20;
  size_t maxEntries_ = 1000;
};

}  // namespace tolvek
