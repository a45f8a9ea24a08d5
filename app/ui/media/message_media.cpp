/*
 * Turns a message's media into a managed widget for its row: images get an inline picture, other
 * categories a file card with a player context. A group of messages becomes one grid of the media
 * found in it. Both functions return null when there is nothing to show.
 */
#include "ui/media/message_media.h"

#include "core/client/tolvek_client.h"
#include "core/media/media_library.h"
#include "core/model/message.h"
#include "ui/media/media_image.h"

namespace tolvek {

Gtk::Widget* makeMessageMedia(const Message& message, const std::string& roomId, TolvekClient& client,
                              std::optional<double> available, std::function<void(const MediaRef&)> onOpen) {
  if (!message.media) return nullptr;
  if (mediaCategoryOfRef(*message.media) == MediaCategory::image) {
    return Gtk::manage(new MediaImage(*message.media, client,
                                      {.available = available, .onOpen = std::move(onOpen), .roomId = roomId}));
  }
  // A message with a transaction id is keyed by that id, one without by its event id. A local
  // message passes no event id, so the player must not count on having one.
  FilePlayerContext player{.roomId = roomId,
                           .stableId = message.txnId.value_or(message.eventId),
                           .eventId = message.isLocal() ? std::nullopt : std::optional(message.eventId),
                           .client = &client};
  return Gtk::manage(new MediaFileCard(*message.media, client.library(), message.body, 320, std::move(player)));
}

Gtk::Widget* makeMessageGroupMedia(const std::vector<const Message*>& group, const std::string& roomId,
                                   TolvekClient& client, std::optional<double> available) {
  std::vector<MediaRef> items;
  for (const Message* m : group)
    if (m->media) items.push_back(*m->media);
  // Messages without media are skipped above, so a group can end up empty even when it has
  // messages.
  if (items.empty()) return nullptr;
  return Gtk::manage(new MediaGrid(std::move(items), client, available, {}, roomId));
}

}  // namespace tolvek
