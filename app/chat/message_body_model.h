// What a message body shows, decided without a display: the parsed markdown of a message text
// turned into text blocks of styled pieces (plain runs, mention pills, emote images, the insets
// of spoiler boxes), placed in one column with their gaps, indents, list markers and quote bars.
// The body widget lays each text block out as one Pango layout and draws what this describes;
// hit testing and copying go back to the pieces. Everything here is in logical pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/markdown/md_doc.h"
#include "core/model/emote_pack.h"
#include "core/model/mention_tokens.h"

namespace tolvek {

class Room;

namespace bodycolor {
inline constexpr uint32_t kText = 0xFFF2F3F5;
inline constexpr uint32_t kMuted = 0xFF9CA3AE;
inline constexpr uint32_t kLink = 0xFFB597F8;
inline constexpr uint32_t kCodeBackground = 0xFF3A3C43;
inline constexpr uint32_t kRevealed = 0x14FFFFFF;
}  // namespace bodycolor

struct BodyTextStyle {
  double fontSize = 14;
  std::optional<double> lineHeight;  // a multiple of the font size; the font's own when unset
  int weight = 400;
  bool italic = false;
  bool mono = false;  // the code font with its "calt" and "liga" features
  bool strike = false;
  bool tabular = false;            // tabular figures
  std::optional<uint32_t> color;   // ARGB; the body's text colour when unset
  std::optional<uint32_t> background;
  bool transparent = false;  // laid out but not drawn (the text of a hidden spoiler)
  bool operator==(const BodyTextStyle&) const = default;
};

// An inline run the host puts before or after the text ("* Alice ", "(edited)").
struct BodyRun {
  std::string text{};
  std::optional<uint32_t> color{};
  bool bold = false;
  bool italic = false;
};

enum class BodyPieceKind { text, pill, emote, inset };
// The small mark before a pill's label: a channel pill shows its kind.
enum class PillIcon { none, textChannel, voiceChannel };

struct BodyPiece {
  BodyPieceKind kind = BodyPieceKind::text;
  std::string text;  // text: what is drawn; pill: its label; emote: its name
  BodyTextStyle style;
  int link = -1;     // index into BodyModel::links, or -1
  int spoiler = -1;  // the innermost spoiler drawn as a box around this piece, or -1
  std::optional<MentionRef> mention;  // pill
  PillIcon pillIcon = PillIcon::none; // pill
  std::string url;                    // emote: content URI of its picture
  double size = 0;                    // emote: side of its square; inset: its width
  std::string copy;                   // what the piece puts on the clipboard
  bool operator==(const BodyPiece&) const = default;
};

enum class BodyBlockKind { text, code };
enum class BodyMarker { none, number, bullet, hollowBullet };

struct BodyBlock {
  BodyBlockKind kind = BodyBlockKind::text;
  std::vector<BodyPiece> pieces;  // text blocks
  BodyTextStyle style;            // the block's base style (a heading's size and weight)
  std::string code;               // code blocks
  std::optional<std::string> language;
  double gapBefore = 0;  // space above the block
  double indent = 0;     // where its content starts
  BodyMarker marker = BodyMarker::none;
  std::string markerText;   // "9."
  double markerX = 0;       // left edge of the marker column
  double markerWidth = 0;   // width of the marker column
  double bulletTop = 0;     // a bullet's distance from the top of the item
  bool operator==(const BodyBlock&) const = default;
};

// A quote's bar: 3 wide at x, from the top of block first to the bottom of block last.
struct BodyQuoteBar {
  size_t first = 0;
  size_t last = 0;
  double x = 0;
  bool operator==(const BodyQuoteBar&) const = default;
};

struct BodySpoiler {
  bool revealed = false;
  std::vector<int> outer;  // enclosing boxed spoilers, outermost first
  bool operator==(const BodySpoiler&) const = default;
};

struct BodyModel {
  std::vector<BodyBlock> blocks;
  std::vector<BodyQuoteBar> quotes;
  std::vector<std::string> links;
  std::vector<BodySpoiler> spoilers;  // by number in reading order; only boxed ones matter
  bool large = false;
  bool column = false;  // false: one rich text
  double emoteSize = 22;
  bool operator==(const BodyModel&) const = default;
};

struct BodyOptions {
  const Room* room = nullptr;  // none: no pills, no emotes
  EmotePack pack;              // the room's emotes; empty for none
  // The channel directory of the room; asked only when a text holds "#".
  std::function<ChannelDirectory()> channels;
  BodyTextStyle style;
  bool markdown = true;
  bool linksActive = true;  // false: links are coloured, not clickable
  std::vector<BodyRun> leading;
  std::vector<BodyRun> trailing;
};

// The body of a parsed text; revealed holds the numbers of the spoilers the user opened.
BodyModel buildMessageBody(const MdDoc& doc, std::string_view text, const BodyOptions& options,
                           const std::set<int>& revealed = {});
// The document a body shows: the parsed text, or with markdown off one paragraph of it all.
MdDoc bodyDocument(std::string_view text, bool markdown, size_t maxChars);

// The one-line preview of a text: one text block, blocks joined by single blanks, newlines shown
// as blanks, mentions as coloured labels, spoilers as dark bars of invisible text.
BodyModel buildMessagePreview(std::string_view text, const BodyOptions& options);

// The width of a list's marker column: 13 for bullets, 8 per digit of the last number plus 6.
double markerColumnWidth(const MdList& list);
// "@todos"/"@all", "@aqui"/"@here", "@" + the member's name, "#" + the channel's name.
std::string bodyMentionLabel(const MentionRef& ref, const Room* room);
// The text a piece range puts on the clipboard.
std::string copyTextOf(const std::vector<BodyPiece>& pieces);

}  // namespace tolvek
