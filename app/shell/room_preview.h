// What a room row of the sidebar shows beside the room's name: the one-line preview of its last
// message and that message's time. Pure functions of the room and the texts object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

class AppLocalizations;
class Room;

// True when the room's preview message exists, failed to send, was sent by me and is not deleted.
bool isPreviewNotSent(const Room& room, std::string_view me);

// The one-line preview of the room's last message: "" without one or when I have not joined;
// "Não enviada: …" for my failed message; "{sender}: …" by kind ("Você" for me, "foto" for an
// image, the file name for other media, a blank instead of the colon for an emote); the system
// sentence for membership and room changes; "{sender}: Mensagem apagada" for a deleted message.
std::string previewOf(const AppLocalizations& texts, const Room& room, std::string_view me);

// The row's time label of a moment (ms since the epoch) in the texts' language: the time of day
// today, day and month this year, else a short date.
std::string timeLabel(const AppLocalizations& texts, int64_t ms, std::optional<int64_t> now = std::nullopt);

}  // namespace tolvek
