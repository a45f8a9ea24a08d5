// LevelMeter: a horizontal input-level bar of 24 segments; level 0..1 lights that share of them.
// Dimmed, it is drawn faded (a take that has stopped).
#pragma once

#include <gtkmm/drawingarea.h>

namespace tolvek {

class LevelMeter : public Gtk::DrawingArea {
 public:
  static constexpr int kSegments = 24;
  LevelMeter();
  void setLevel(double level, bool dimmed = false);
  double level() const { return level_; }
  bool dimmed() const { return dimmed_; }
  // Segments lit at the current level.
  int lit() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double level_ = 0;
  bool dimmed_ = false;
};

}  // namespace tolvek
