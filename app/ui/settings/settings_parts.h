// Small pieces the settings pages share: a painted surface, muted and danger texts, the page's
// column, and removing a box's children before a rebuild.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tolvek {

// A box filled with one colour (rounded when asked).
class Surface : public Gtk::Box {
 public:
  Surface(Gtk::Orientation orientation, uint32_t colour, double radius = 0, int spacing = 0);

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  uint32_t colour_;
  double radius_;
};

// A managed label: size 13 muted (or another colour), wrapping, left-aligned.
Gtk::Label* settingsText(const std::string& text, uint32_t colour = 0xFF9CA3AE, double size = 13);
// A managed vertical box of a page.
Gtk::Box* settingsColumn(int spacing = 6);
// A managed row.
Gtk::Box* settingsRow(int spacing = 8);
// Destroys the box's children.
void clearBox(Gtk::Box& box);

// A rebuild run on the main loop's next turn rather than at once: a tap that changes what the
// page shows never destroys the control whose handler is still running. Asks made before it
// runs are one rebuild; destroying the holder cancels it.
class QueuedRebuild {
 public:
  explicit QueuedRebuild(std::function<void()> rebuild) : rebuild_(std::move(rebuild)) {}
  ~QueuedRebuild();
  QueuedRebuild(const QueuedRebuild&) = delete;
  QueuedRebuild& operator=(const QueuedRebuild&) = delete;
  void queue();

 private:
  std::function<void()> rebuild_;
  unsigned source_ = 0;
};

}  // namespace tolvek
