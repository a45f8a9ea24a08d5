/*
 * Checks the pure rules behind avatars and badges against fixed expected values, with no window,
 * display or client. An id's text is hashed to a hue, and that hue with a fixed saturation and
 * value gives the avatar's colour, so the colour test reuses the 251 that the hue test finds for
 * "abc". The other cases cover the initial shown without a picture, the sizes that step with the
 * avatar's size, and the badge keys and labels. The tests share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "l10n/app_localizations.h"
#include "ui/components/avatar_rules.h"
#include "ui/people/badge.h"

namespace tolvek {
namespace {

TEST(AvatarRules, HueIsFnv1aOverUtf16UnitsModulo360) {
  EXPECT_EQ(hueOf("abc"), 251);
  EXPECT_EQ(hueOf("abc"), hueOf(std::string("ab") + "c"));
  // FNV-1a offset basis alone: 2166136261 % 360.
  EXPECT_EQ(hueOf(""), 2166136261u % 360u);
  // A character outside the basic plane counts as its two UTF-16 units, not as four bytes.
  uint32_t h = 0x811C9DC5u;
  // The four bytes encode U+1F600. Less 0x10000 that is 0xF600, whose upper ten bits give 0xD83D
  // and lower ten 0xDE00; the 32-bit product wraps, as FNV-1a needs.
  for (uint32_t unit : {0xD83Du, 0xDE00u}) {
    h ^= unit;
    h *= 16777619u;
  }
  EXPECT_EQ(hueOf("\xF0\x9F\x98\x80"), h % 360u);
  for (const char* id : {"@bob:x", "!room:y", "zzz"}) {
    const double hue = hueOf(id);
    EXPECT_GE(hue, 0);
    EXPECT_LT(hue, 360);
    EXPECT_EQ(hue, double(int(hue)));
  }
}

TEST(AvatarRules, ColourIsHsvOfTheHue) {
  // Value 0.52 gives red 132.6, rounded to 0x85; green and blue are 0.52 * (1 - 0.42) * 255 =
  // 76.9, rounded to 0x4D. Cutting the fractions off would give 0x84 and 0x4C.
  EXPECT_EQ(hsvColour(0, 0.42, 0.52), 0xFF854D4Du);
  EXPECT_EQ(hsvColour(120, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(hsvColour(240, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(avatarColourOf("abc"), hsvColour(251, 0.42, 0.52));
}

TEST(AvatarRules, InitialIsTheFirstWholeCharacterUpperCased) {
  struct Case {
    const char* name;
    const char* initial;
  } cases[] = {
      {"alice", "A"},
      {"  bob ", "B"},
      {"   ", "?"},
      {"", "?"},
      {"\xC3\xA9lodie", "\xC3\x89"},                                             // é → É
      {"e\xCC\x81mile", "E\xCC\x81"},                                           // e + combining acute
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB dev", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},  // woman technologist
      {"\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7 flag", "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7"},  // a flag of two letters
  };
  for (const auto& c : cases) EXPECT_EQ(initialOf(c.name), c.initial) << c.name;
}

TEST(AvatarRules, SizesOfThumbnailsDotsAndChips) {
  EXPECT_EQ(avatarThumbSize(48), 96);
  EXPECT_EQ(avatarThumbSize(49), 192);
  EXPECT_EQ(avatarThumbSize(20), 96);
  struct {
    double size, dot;
  } dots[] = {{31, 8}, {32, 10}, {63, 10}, {64, 16}, {16, 8}, {120, 16}};
  for (auto d : dots) EXPECT_EQ(presenceDotSize(d.size), d.dot) << d.size;
  EXPECT_EQ(callStatusChipSize(40), 14);
  EXPECT_EQ(callStatusChipSize(80), 20);
  EXPECT_EQ(callStatusChipSize(120), 24);
}

TEST(Badges, WireKeysMapInOrderAndUnknownOnesDrop) {
  EXPECT_EQ(badgeFromWire("verified"), Badge::verified);
  EXPECT_EQ(badgeFromWire("global_moderator"), Badge::globalModerator);
  EXPECT_FALSE(badgeFromWire("group_admin"));  // derived badges have no wire key
  EXPECT_FALSE(badgeFromWire("Verified"));
  EXPECT_EQ(manualBadges({"beta", "nonsense", "developer", "verified"}),
            (std::vector<Badge>{Badge::beta, Badge::developer, Badge::verified}));
  AppLocalizationsPt pt;
  AppLocalizationsEn en;
  EXPECT_EQ(badgeLabel(pt, Badge::globalModerator), "Moderação do Tolvek");
  EXPECT_EQ(badgeLabel(en, Badge::beta), "Beta user");
  EXPECT_EQ(badgeLabel(pt, Badge::groupAdmin), "Admin do grupo");
}

}  // namespace
}  // namespace tolvek
