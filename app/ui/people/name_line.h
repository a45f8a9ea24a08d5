// The name lines of people.
//
// BotTag: the small "BOT" tag (white bold 10 on the accent, 16 high).
// BadgeIcon: a badge drawn as a round coloured mark with its glyph, optionally with its label as
// the tooltip.
// Nickname: one line of a name in a style (list or title size, bright or muted, bold or not)
// followed by up to a given number of badges; the name gives way with an ellipsis.
// UserName: a user's line: the display name (or handle), "BOT" for a bot, the badges (given or
// from the member record), and optionally a second muted line "@handle".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include "ui/components/text_style.h"
#include "ui/people/badge.h"

namespace tolvek {

class TolvekClient;

class BotTag : public Gtk::Box {
 public:
  BotTag();

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  Gtk::Label label_{"BOT"};
};

class BadgeIcon : public Gtk::DrawingArea {
 public:
  BadgeIcon(Badge badge, double size = 16, bool tooltip = true);
  Badge badge() const { return badge_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  Badge badge_;
  double size_;
};

// The text sizes of a name line: the sidebar's list rows, or a title (unread rows, headers).
enum class NicknameStyle { list, title };

struct NicknameBadges {
  std::vector<Badge> badges{};
  int max = 3;
  bool bot = false;
};

struct NicknameOptions {
  NicknameStyle style = NicknameStyle::list;
  NicknameBadges badges{};
  bool bright = true;
  bool bold = false;
};

class Nickname : public Gtk::Box {
 public:
  Nickname(const std::string& name, NicknameOptions options = {});
  void set(const std::string& name, NicknameOptions options);
  Gtk::Label& label() { return label_; }
  int badgeCount() const;

 private:
  Gtk::Label label_;
  Gtk::Box marks_{Gtk::ORIENTATION_HORIZONTAL};
};

struct UserNameOptions {
  std::string userId{};
  std::optional<std::string> roomId{};       // the member record of that room first
  std::optional<std::vector<Badge>> badges{};  // none: from the member record
  bool showHandle = false;                   // a second muted line with "@handle"
  bool namesOnly = false;                    // no tag, no badges
  std::optional<uint32_t> colour{};          // the name's colour (default the text colour)
  bool bold = false;
  double fontSize = 14;
};

// Reads the names from the client given (or none: the process-wide name cache).
class UserName : public Gtk::Box {
 public:
  UserName(TolvekClient* client, UserNameOptions options);
  const std::string& shownName() const { return name_; }
  Gtk::Label& nameLabel() { return name_label_; }

 private:
  std::string name_;
  Gtk::Label name_label_;
};

}  // namespace tolvek
