/*
 * Puts a spinner on a black box and ties the box to the embed session of its key. The constructor
 * acquires the session, takes over its leave callback and posts the start; the destructor undoes
 * this. The session can outlive the box, so leaveOwner records which box installed the callback.
 */
#include "ui/media/embed_player.h"

#include <glib.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/spinner.h>

#include "base/task.h"
#include "chat/embed_session.h"
#include "ui/components/ui_scale.h"

namespace tolvek {

EmbedPlayer::EmbedPlayer(std::string src, std::vector<std::string> navigate, std::optional<std::string> page,
                         std::string playerKey, std::function<void(const std::string&)> openLink)
    : src_(std::move(src)), navigate_(std::move(navigate)), page_(std::move(page)), playerKey_(std::move(playerKey)),
      openLink_(std::move(openLink)) {
  set_name("embed-player");
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data("box { background-color: #000000; }");
  get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  auto* spinner = Gtk::manage(new Gtk::Spinner);
  spinner->set_size_request(px(14), px(14));
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_valign(Gtk::ALIGN_CENTER);
  spinner->start();
  pack_start(*spinner, Gtk::PACK_EXPAND_WIDGET);
  session_ = EmbedSession::acquire(playerKey_);
  session_->onLeave = [this](const std::string& address) { leave(address); };
  session_->leaveOwner = this;
  sub_ = session_->listen([this] { queue_draw(); });
  // Started one turn later: a view removed before then never starts the session.
  postToMainContext([session = session_, src = src_, alive = std::weak_ptr<const char>(life_)] {
    if (!alive.expired()) session->start(src);
  });
}

EmbedPlayer::~EmbedPlayer() {
  sub_.reset();
  // A newer box with the same key may have installed its own callback by now, and that one has to
  // stay.
  if (session_->leaveOwner == this) {
    session_->onLeave = nullptr;
    session_->leaveOwner = nullptr;
  }
  EmbedSession::release(playerKey_);
}

// An address that does not parse as a URI is dropped; otherwise the page, when there is one, is
// opened in its place.
void EmbedPlayer::leave(const std::string& address) {
  g_autoptr(GUri) uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri || !openLink_) return;
  openLink_(page_.value_or(address));
}

}  // namespace tolvek
