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
  return Gtk::manage(new MediaFileCard(*message.media, client.library(), message.body, 320));
}

}  // namespace tolvek
