// Short texts that several screens show for model values: the sentence of a system line, a
// message as a row, a reply quote or a deleted message shows it, names joined for reading, and
// the words for a presence, a media folder and a failed update. Pure functions; none fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/media_category.h"
#include "core/model/update_fail_reason.h"

namespace tolvek {

class AppLocalizations;
struct Message;
struct ReplyRef;
class Room;
enum class Presence;

// "other" for no room or a direct chat, "channel" for a channel room, "group" otherwise.
std::string_view roomKindOf(const Room* room);
// The sentence of a message's system event ("Ana renamed the group to “Lobby”"), its user ids
// shown by name; the body when the message has no system event.
std::string systemText(const AppLocalizations& texts, const Message& message, const Room* room);
// What a row shows for a message: the sentence of a system line, the body, or the deleted text.
std::string messageText(const AppLocalizations& texts, const Message& message, const Room& room);
// The text in place of a redacted message: who deleted it when that was not the sender (a
// moderator below power 100, an administrator from 100), else plainly "deleted".
std::string deletedText(const AppLocalizations& texts, const Message& message, const Room& room);
// The text of a reply quote; answered is none while the answered message is not loaded.
std::string replyQuoteText(const AppLocalizations& texts, const ReplyRef& reply, const Message* answered,
                           const Room& room);
// "a, b e c" / "a, b and c": no comma before the last name.
std::string joinNames(const AppLocalizations& texts, const std::vector<std::string>& names);
// The word for one's own or anyone's presence.
std::string presenceLabel(const AppLocalizations& texts, Presence presence);
// The word for another user's presence: invisible shows as offline.
std::string peerPresenceLabel(const AppLocalizations& texts, Presence presence);
// The library folder of a media category ("Imagens" / "Images").
std::string mediaFolderName(const AppLocalizations& texts, MediaCategory category);
// The reason of a failed update as a lower-case fragment of a sentence; none is unknown.
std::string updateFailReasonLabel(const AppLocalizations& texts, std::optional<UpdateFailReason> reason);

}  // namespace tolvek
