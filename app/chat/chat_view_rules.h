// What the chat view decides without a display: which row starts a run by one sender (and so
// shows avatar and name), which consecutive images form one grid, the texts around a message
// body, the typing sentence, and when the list is close enough to the bottom to mark the room
// read or near enough to the top to page in older history.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/message.h"

namespace tolvek {

class AppLocalizations;

// Two messages further apart than this (ms) start separate runs and separate image grids.
inline constexpr int64_t kRunGapMs = 300000;
// The most images one grid holds.
inline constexpr size_t kMaxGridImages = 9;

// True for a member or room-change event, which the timeline draws as a system line.
bool isSystemLine(const Message& message);

// Whether messages[index] starts a run: it is the first unread message (markerIndex), it has no
// predecessor, the predecessor has another sender, is more than kRunGapMs older, is a system line
// or breaks groups, or the message itself replies or breaks groups.
bool startsRun(const std::vector<Message>& messages, size_t index, long markerIndex,
               const std::function<bool(const Message&)>& breaksGroup = {});
// The same for one message and the one shown before it (none for the first).
bool startsRun(const Message& item, const Message* previous, bool isMarker,
               const std::function<bool(const Message&)>& breaksGroup = {});

// The items of the list, oldest first, as [start, end) pairs: runs of up to kMaxGridImages
// groupable images by one sender, each within kRunGapMs of the one before, never continuing into an
// index of breaks; every other message is an item of its own.
std::vector<std::pair<size_t, size_t>> imageGroups(const std::vector<Message>& messages, const std::set<size_t>& breaks);
std::vector<std::pair<size_t, size_t>> imageGroups(const std::vector<const Message*>& messages,
                                                   const std::set<size_t>& breaks);

// The leading span of an emote: "* " + the sender's name + " ".
std::string emotePrefix(std::string_view senderName);
// The trailing span of an edited message: two spaces and "(edited)".
std::string editedSuffix(const AppLocalizations& texts);

// The thread line under a root: "No replies", "1 reply", "<n> replies".
std::string threadReplyCount(const AppLocalizations& texts, int64_t count);
// "last <ago>" after the count.
std::string threadLastReply(const AppLocalizations& texts, const std::string& ago);
// The tooltip of the unread-replies badge: "1 new reply", "<n> new replies".
std::string threadNewReplies(const AppLocalizations& texts, int64_t count);
// Who chose a reaction, in the order they reacted: me as "you", others by their name in the room.
std::string reactionTooltip(const AppLocalizations& texts, const Reaction& reaction, std::string_view me,
                            const std::function<std::string(const std::string&)>& nameOf);
// The unread bar's text: "<n> new messages since <time label of since>".
std::string unreadBarText(const AppLocalizations& texts, int64_t count, int64_t sinceMs,
                          std::optional<int64_t> now = std::nullopt);

// Wraps a name in the emphasis markers the typing line bolds.
inline constexpr std::string_view kEmphasisOpen = "\xEE\x80\x80";   // U+E000
inline constexpr std::string_view kEmphasisClose = "\xEE\x80\x81";  // U+E001
// "<a> is typing…", "<a> and <b> are typing…", "<a>, <b> and <n> others are typing…" with every
// name between the markers; empty for no names.
std::string typingSentence(const AppLocalizations& texts, const std::vector<std::string>& names);
// The sentence split at the markers: (text, emphasised) pieces in order, empty pieces left out.
std::vector<std::pair<std::string, bool>> splitEmphasis(std::string_view sentence);

// How lit typing dot i (0, 1, 2 from the left) is at t in [0, 1) of the 1200 ms cycle: each dot
// rises to 1 and falls back to 0 during its third of the cycle, the left one first.
double typingDotBrightness(double t, int i);

// Within this many logical pixels of the bottom the user is reading the newest messages.
inline constexpr double kReadSlackPx = 48;
// Older history is paged in while less than this much lies above the viewport.
inline constexpr double kPageAheadPx = 200;

// A room opened with at least this many messages fills the viewport before paging.
inline constexpr size_t kFirstPageFill = 15;
// A jump pages back at most this many pages before it shows the message's context instead.
inline constexpr int kJumpPages = 15;
// How long a jumped-to message stays flashed (ms).
inline constexpr unsigned kFlashMs = 2500;
// The unread bar's tap scrolls at most this many viewports towards the NEW line.
inline constexpr int kMaxLineSteps = 200;

// The room may be marked read: the window is focused and the list's bottom is in reach.
bool shouldMarkRead(bool focused, double distanceFromBottom);
// Another page of older history is wanted.
bool shouldPageOlder(double distanceFromTop, bool hasMore, bool loading);

}  // namespace tolvek
