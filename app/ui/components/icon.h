// An icon of the icon font, drawn as text: the Material Icons glyph at a size in logical pixels
// (following the UI scale) and in the text colour or a given one.
#pragma once

#include <gtkmm/label.h>

#include <cstdint>
#include <optional>

namespace tolvek {

class Icon : public Gtk::Label {
 public:
  explicit Icon(char32_t codePoint, double size = 18, std::optional<uint32_t> argb = std::nullopt);
  void setCodePoint(char32_t codePoint);
  char32_t codePoint() const { return codePoint_; }

 private:
  void restyle();
  char32_t codePoint_;
  double size_;
  std::optional<uint32_t> argb_;
};

}  // namespace tolvek
