/*
 * A list in order of use holds the images and a hash map finds its nodes by key; put, trim and
 * clear keep both and the byte total in step.
 */
#include "ui/components/image_cache.h"

namespace tolvek {

ImageCache& ImageCache::instance() {
  static ImageCache cache;
  return cache;
}

void ImageCache::setLimits(int64_t maximumBytes, size_t maximumEntries) {
  maxBytes_ = maximumBytes;
  maxEntries_ = maximumEntries;
  trim();
}

int64_t ImageCache::bytesOf(const Glib::RefPtr<Gdk::Pixbuf>& image) {
  return image ? int64_t(image->get_byte_length()) : 0;
}

Glib::RefPtr<Gdk::Pixbuf> ImageCache::get(const std::string& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return {};
  // Relinks the node without copying it, so the iterator stored in index_ stays valid.
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->image;
}

void ImageCache::put(const std::string& key, Glib::RefPtr<Gdk::Pixbuf> image) {
  if (auto it = index_.find(key); it != index_.end()) {
    bytes_ -= it->second->bytes;
    entries_.erase(it->second);
    index_.erase(it);
  }
  const int64_t size = bytesOf(image);
  // The old entry is already gone here, so a null or oversized image leaves the key absent.
  if (!image || size > maxBytes_) return;
  entries_.push_front({key, std::move(image), size});
  index_[key] = entries_.begin();
  bytes_ += size;
  trim();
}

void ImageCache::clear() {
  entries_.clear();
  index_.clear();
  bytes_ = 0;
}

void ImageCache::trim() {
  while (!entries_.empty() && (entries_.size() > maxEntries_ || bytes_ > maxBytes_)) {
    bytes_ -= entries_.back().bytes;
    // Must precede pop_back, which destroys the key read here.
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
}

}  // namespace tolvek
