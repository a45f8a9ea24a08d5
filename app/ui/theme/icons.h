// The icon font's code points and the Material Icons glyph that draws each. An icon is text: the
// glyph in the "Material Icons" family at the element's size and colour.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace tolvek {

namespace icon {
inline constexpr char32_t kMic = 0xF100, kCaptureWindow = 0xF104, kPhone = 0xF106, kPeople = 0xF108;
inline constexpr char32_t kMore = 0xF109, kPlus = 0xF10A, kSignOut = 0xF10B, kBack = 0xF10C, kSend = 0xF10D;
inline constexpr char32_t kDelete = 0xF10F, kSearch = 0xF110, kClose = 0xF111, kCheck = 0xF112, kUpvote = 0xF114;
inline constexpr char32_t kVolume = 0xF118, kVolumeOff = 0xF119, kPlay = 0xF11A, kPause = 0xF11B, kStop = 0xF11C;
inline constexpr char32_t kVoice = 0xF11D, kFile = 0xF11E, kRefresh = 0xF11F, kError = 0xF120, kAddPerson = 0xF122;
inline constexpr char32_t kSettings = 0xF123, kAccount = 0xF124, kAppearance = 0xF125, kDownload = 0xF126;
inline constexpr char32_t kReport = 0xF127, kShield = 0xF128, kMessage = 0xF129, kReply = 0xF12A, kEdit = 0xF12B;
inline constexpr char32_t kUnfriend = 0xF12E, kThread = 0xF12F, kChannel = 0xF130, kImage = 0xF131;
inline constexpr char32_t kChevronUp = 0xF132, kCopy = 0xF133, kFolder = 0xF134, kChevronRight = 0xF135;
inline constexpr char32_t kChevronDown = 0xF136, kAddReaction = 0xF139, kLink = 0xF13A, kExplore = 0xF13C;
inline constexpr char32_t kGlobe = 0xF13D, kLock = 0xF13E, kPrevious = 0xF13F, kNext = 0xF140, kFullScreen = 0xF141;
inline constexpr char32_t kExitFullScreen = 0xF142, kBell = 0xF144, kBellOff = 0xF145, kPin = 0xF146, kUnpin = 0xF147;
inline constexpr char32_t kImproved = 0xF14D, kFixed = 0xF14E;
inline constexpr char32_t kWhatsNew = 0xF14C, kInbox = 0xF14F, kPictureFile = 0xF154, kVideoFile = 0xF155;
inline constexpr char32_t kAudioFile = 0xF156, kTextFile = 0xF157, kArchive = 0xF158, kPdf = 0xF159, kCode = 0xF15A;
inline constexpr char32_t kExpired = 0xF15B, kFlag = 0xF15C, kDownvote = 0xF15D, kBan = 0xF15E, kCrown = 0xF160;
inline constexpr char32_t kBellAll = 0xF161, kCalendar = 0xF162;
inline constexpr char32_t kHome = 0xF13B;
inline constexpr char32_t kMicOff = 0xF101, kHeadset = 0xF12D, kHeadsetOff = 0xF138;
inline constexpr char32_t kEmoji = 0xF163;
inline constexpr char32_t kAttach = 0xF1A0, kVideoCam = 0xF1A1;
}  // namespace icon

struct IconGlyph {
  char32_t codePoint;   // in the icon font the program was designed with
  char32_t material;    // the Material Icons glyph drawing it
  const char* name;     // the Material Icons name of that glyph
};

inline constexpr const char* kIconFamily = "Material Icons";

// Every icon of the program, ordered by code point.
std::span<const IconGlyph> iconTable();
// The Material Icons glyph of a code point; none for a code point the table lacks.
std::optional<char32_t> materialGlyph(char32_t codePoint);
// The UTF-8 text that draws the icon (empty for an unknown code point).
std::string iconText(char32_t codePoint);

}  // namespace tolvek
