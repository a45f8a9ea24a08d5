/*
 * Maps the program's own icon code points to Material Icons glyphs and turns them into UTF-8 text.
 * One constant table holds the pairs and the lookup is a binary search over it, so its rows must
 * stay in rising order of codePoint, which is not quite the order in which the header declares the
 * constants. A code point without a row gives no glyph, and that in turn gives empty text.
 */
#include "ui/theme/icons.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace tolvek {

namespace {

// Chosen by meaning: what each icon stands for where it is used.
constexpr std::array<IconGlyph, 80> kIcons = {{
    {icon::kMic, 0xe029, "mic"},
    {icon::kMicOff, 0xe02b, "mic_off"},
    {icon::kCaptureWindow, 0xec08, "screenshot_monitor"},
    {icon::kPhone, 0xe0b0, "call"},
    {icon::kPeople, 0xe7fb, "people"},
    {icon::kMore, 0xe5d3, "more_horiz"},
    {icon::kPlus, 0xe145, "add"},
    {icon::kSignOut, 0xe9ba, "logout"},
    {icon::kBack, 0xe5c4, "arrow_back"},
    {icon::kSend, 0xe163, "send"},
    {icon::kDelete, 0xe872, "delete"},
    {icon::kSearch, 0xe8b6, "search"},
    {icon::kClose, 0xe5cd, "close"},
    {icon::kCheck, 0xe5ca, "check"},
    {icon::kUpvote, 0xe5d8, "arrow_upward"},
    {icon::kVolume, 0xe050, "volume_up"},
    {icon::kVolumeOff, 0xe04f, "volume_off"},
    {icon::kPlay, 0xe037, "play_arrow"},
    {icon::kPause, 0xe034, "pause"},
    {icon::kStop, 0xe047, "stop"},
    {icon::kVoice, 0xe029, "mic"},
    {icon::kFile, 0xe24d, "insert_drive_file"},
    {icon::kRefresh, 0xe5d5, "refresh"},
    {icon::kError, 0xe001, "error_outline"},
    {icon::kAddPerson, 0xe7fe, "person_add"},
    {icon::kSettings, 0xe8b8, "settings"},
    {icon::kAccount, 0xe7fd, "person"},
    {icon::kAppearance, 0xe40a, "palette"},
    {icon::kDownload, 0xe2c4, "file_download"},
    {icon::kReport, 0xe868, "bug_report"},
    {icon::kShield, 0xe9e0, "shield"},
    {icon::kMessage, 0xe0cb, "chat_bubble_outline"},
    {icon::kReply, 0xe15e, "reply"},
    {icon::kEdit, 0xe3c9, "edit"},
    {icon::kHeadset, 0xe310, "headset"},
    {icon::kUnfriend, 0xef66, "person_remove"},
    {icon::kThread, 0xe0bf, "forum"},
    {icon::kChannel, 0xe9ef, "tag"},
    {icon::kImage, 0xe3f4, "image"},
    {icon::kChevronUp, 0xe5ce, "expand_less"},
    {icon::kCopy, 0xe14d, "content_copy"},
    {icon::kFolder, 0xe2c8, "folder_open"},
    {icon::kChevronRight, 0xe5cc, "chevron_right"},
    {icon::kChevronDown, 0xe5cf, "expand_more"},
    {icon::kHeadsetOff, 0xe33a, "headset_off"},
    {icon::kAddReaction, 0xe1d3, "add_reaction"},
    {icon::kLink, 0xe157, "link"},
    {icon::kHome, 0xe88a, "home"},
    {icon::kExplore, 0xe87a, "explore"},
    {icon::kGlobe, 0xe80b, "public"},
    {icon::kLock, 0xe897, "lock"},
    {icon::kPrevious, 0xe5cb, "chevron_left"},
    {icon::kNext, 0xe409, "navigate_next"},
    {icon::kFullScreen, 0xe5d0, "fullscreen"},
    {icon::kExitFullScreen, 0xe5d1, "fullscreen_exit"},
    {icon::kBell, 0xe7f4, "notifications"},
    {icon::kBellOff, 0xe7f6, "notifications_off"},
    {icon::kPin, 0xf10d, "push_pin"},
    {icon::kUnpin, 0xe644, "do_not_disturb_on"},
    {icon::kWhatsNew, 0xe031, "new_releases"},
    {icon::kImproved, 0xe8e5, "trending_up"},
    {icon::kFixed, 0xe869, "build"},
    {icon::kInbox, 0xe156, "inbox"},
    {icon::kPictureFile, 0xe410, "photo"},
    {icon::kVideoFile, 0xe02c, "movie"},
    {icon::kAudioFile, 0xeb82, "audio_file"},
    {icon::kTextFile, 0xe873, "description"},
    {icon::kArchive, 0xeb2c, "folder_zip"},
    {icon::kPdf, 0xe415, "picture_as_pdf"},
    {icon::kCode, 0xe86f, "code"},
    {icon::kExpired, 0xe889, "history"},
    {icon::kFlag, 0xe153, "flag"},
    {icon::kDownvote, 0xe5db, "arrow_downward"},
    {icon::kBan, 0xe14b, "block"},
    {icon::kCrown, 0xe7af, "workspace_premium"},
    {icon::kBellAll, 0xe7f7, "notifications_active"},
    {icon::kCalendar, 0xe935, "calendar_today"},
    {icon::kEmoji, 0xe7f2, "mood"},
    {icon::kAttach, 0xe226, "attach_file"},
    {icon::kVideoCam, 0xe04b, "videocam"},
}};

}  // namespace

// A view of the constant table, not a copy, so it stays valid for the whole run. A new row needs
// the array's size raised with it: a size larger than the row count would leave rows with code
// point 0 at the end and break the search order.
std::span<const IconGlyph> iconTable() { return kIcons; }

std::optional<char32_t> materialGlyph(char32_t codePoint) {
  // Finds the first row whose code point is not below the one asked for. The comparison takes a
  // row on the left and a bare code point on the right, as lower_bound calls it.
  auto it = std::lower_bound(kIcons.begin(), kIcons.end(), codePoint,
                             [](const IconGlyph& g, char32_t c) { return g.codePoint < c; });
  // The row found may be a neighbour: 0xF113 has no row, so the search stops at kUpvote, 0xF114,
  // and the equality test rejects it. Above the last row, 0xF1A1, the search reaches the end,
  // which must be ruled out before the row is read.
  if (it == kIcons.end() || it->codePoint != codePoint) return std::nullopt;
  return it->material;
}

// For kMic, 0xF100, the table gives 0xE029 and the text is the three bytes EE 80 A9.
std::string iconText(char32_t codePoint) {
  std::string out;
  if (auto glyph = materialGlyph(codePoint)) appendUtf8(out, *glyph);
  return out;
}

}  // namespace tolvek
