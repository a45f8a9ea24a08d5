// What the window chrome needs of a navigation state: one step back or forward through the
// history, and the title of the place that shows. The shell's Nav is the implementation.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/notifier.h"

namespace tolvek {

// The picture of a place, described rather than drawn: the widget layer turns it into a small
// room or community avatar.
struct TitleAvatar {
  enum class Kind { room, community };
  Kind kind = Kind::room;
  std::string id;  // a room id, or a community slug
  bool operator==(const TitleAvatar&) const = default;
};

// The description of the current place. Equality (and so the title notifier) looks at text,
// subtitle, id and user id only: a rebuild that only makes a new avatar says nothing.
struct WindowTitle {
  std::string text = "Tolvek";
  std::optional<std::string> userId;    // the other person of a direct conversation
  std::optional<std::string> subtitle;  // the channel shown under the title
  std::optional<TitleAvatar> avatar;    // a 20-pixel picture of the place
  std::optional<std::string> id;        // a room id, a user id, or "c:" + a community slug

  bool operator==(const WindowTitle& o) const {
    return text == o.text && subtitle == o.subtitle && id == o.id && userId == o.userId;
  }
};

size_t hashOf(const WindowTitle& title);

class ChromeNav {
 public:
  virtual ~ChromeNav() = default;
  virtual bool canGoBack() const = 0;
  virtual void goBack() = 0;
  virtual bool canGoForward() const = 0;
  virtual void goForward() = 0;
  virtual const ValueNotifier<WindowTitle>& title() const = 0;
  // Every change of the navigation state.
  [[nodiscard]] virtual Subscription listen(std::function<void()> fn) const = 0;
};

}  // namespace tolvek
