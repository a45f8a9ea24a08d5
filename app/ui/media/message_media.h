// The one place a message row asks for its media content: a picture as an inline image, any
// other file as a file card that becomes the video or audio player once the file is in the
// library.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvek {

class TolvekClient;
struct MediaRef;
struct Message;

// Null when the message carries no media. A click on a picture opens the viewer over the room's
// pictures unless onOpen is given.
Gtk::Widget* makeMessageMedia(const Message& message, const std::string& roomId, TolvekClient& client,
                              std::optional<double> available, std::function<void(const MediaRef&)> onOpen = {});

// Consecutive pictures shown as one grid; a click opens the viewer over the room's pictures.
Gtk::Widget* makeMessageGroupMedia(const std::vector<const Message*>& group, const std::string& roomId,
                                   TolvekClient& client, std::optional<double> available);

}  // namespace tolvek
