// The card under a message whose text holds a link: the site, the title, the author, the
// description and the page's picture or a player box. Video and audio play inline once fetched
// through the homeserver, one card at a time across the program; other players open in the
// browser. The card takes no space until the homeserver has answered with something to show.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/notifier.h"
#include "chat/link_previews.h"

namespace tolvek {

class PreviewMediaState;
class TolvekClient;

class LinkPreviewCard : public Gtk::Box {
 public:
  // playerKey: the room id, "|", then the message's transaction id (else its event id). openLink
  // opens an address through the message-link rules.
  LinkPreviewCard(std::string uri, std::string playerKey, TolvekClient& client,
                  std::function<void(const std::string&)> openLink);
  ~LinkPreviewCard() override;

  const std::string& key() const { return key_; }
  // What the card shows now (tests).
  bool showsPreview() const { return bool(shown_); }
  PreviewMediaState* mediaState() const;
  Gtk::Widget* mediaView() const { return media_; }
  Gtk::Widget* descriptionLabel() const { return description_; }

 private:
  void rebuild();
  void followActive();

  std::string uri_;
  std::string key_;
  TolvekClient& client_;
  LinkPreviews& previews_;
  std::function<void(const std::string&)> openLink_;
  LinkPreviewPtr shown_;
  Gtk::Widget* tile_ = nullptr;
  Gtk::Widget* close_ = nullptr;
  Gtk::Widget* description_ = nullptr;
  Gtk::Widget* media_ = nullptr;
  Subscription previewSub_;
  Subscription activeSub_;
};

// A picture of the preview-media proxy, fetched with the user's credentials and decoded off the
// main thread; empty until then, and empty for good when it fails.
Task<Glib::RefPtr<Gdk::Pixbuf>> loadPreviewPicture(TolvekClient& client, std::string path, int maxSide);

}  // namespace tolvek
