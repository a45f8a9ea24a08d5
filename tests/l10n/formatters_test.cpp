/*
 * Checks the texts that the formatters and plural messages give in Portuguese and English. The
 * expected strings mostly sit in tables with one column per language, and a loop sends each row
 * through both texts objects. Time labels depend on the process's time zone, which is set during
 * static initialization, so each time label test first asserts that this worked. Most labels are
 * made against an explicit "now"; one test leaves it out and moves a virtual clock instead.
 */
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "l10n/formatters.h"

namespace tolvek {
namespace {

// Local time in these tests is São Paulo's (UTC-3 all year), set before anything reads the zone,
// so that a label made from UTC instead of local time shows.
const bool kZoneSet = [] { return setenv("TZ", "America/Sao_Paulo", 1) == 0; }();

// Milliseconds of a São Paulo wall-clock time.
int64_t saoPauloMs(int year, int month, int day, int hour, int minute) {
  // timegm reads the fields as UTC whatever TZ says, and the three added hours turn them into
  // local time: 18:30 becomes 21:30 UTC. The expected moments therefore don't depend on the zone
  // conversion being tested.
  std::tm t{};
  // std::tm counts years from 1900 and months from zero, so March 2026 is stored as 126 and 2.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return (static_cast<int64_t>(timegm(&t)) + 3 * 3600) * 1000;
}

// Looked up by name, so neither the user's choice nor the system language affects these tests.
const AppLocalizations& pt() { return lookupAppLocalizations("pt"); }
const AppLocalizations& en() { return lookupAppLocalizations("en"); }

TEST(TimeLabel, TimeOfDayOnTheSameDayDateOtherwise) {
  ASSERT_TRUE(kZoneSet);
  const int64_t now = saoPauloMs(2026, 3, 10, 18, 30);
  struct Case {
    const char* what;
    int64_t ms;
    const char* pt;
    const char* en;
  };
  // The calendar day decides, not the hours elapsed: 23:59 yesterday is only 18 h 31 min before
  // now and still gives a date, while 23:59 today lies ahead and gives a time. The year is added
  // once it differs from that of now. Portuguese pads to two digits and puts the day first;
  // English does neither.
  const Case cases[] = {
      {"earlier today", saoPauloMs(2026, 3, 10, 14, 5), "14:05", "2:05 PM"},
      {"this morning", saoPauloMs(2026, 3, 10, 9, 7), "09:07", "9:07 AM"},
      {"just after midnight", saoPauloMs(2026, 3, 10, 0, 0), "00:00", "12:00 AM"},
      {"later today", saoPauloMs(2026, 3, 10, 23, 59), "23:59", "11:59 PM"},
      {"yesterday late", saoPauloMs(2026, 3, 9, 23, 59), "09/03", "3/9"},
      {"same year", saoPauloMs(2026, 1, 3, 12, 0), "03/01", "1/3"},
      {"tomorrow", saoPauloMs(2026, 3, 11, 0, 1), "11/03", "3/11"},
      {"earlier year", saoPauloMs(2025, 1, 3, 12, 0), "03/01/25", "1/3/25"},
      {"new year's eve of the year before", saoPauloMs(2025, 12, 31, 23, 0), "31/12/25", "12/31/25"},
      {"long ago", saoPauloMs(1999, 11, 20, 8, 0), "20/11/99", "11/20/99"},
  };
  // The row's name goes into the failure message, because a millisecond count alone would not tell
  // which case broke.
  for (const auto& c : cases) {
    EXPECT_EQ(formatTimeLabel(pt(), c.ms, now), c.pt) << c.what;
    EXPECT_EQ(formatTimeLabel(en(), c.ms, now), c.en) << c.what;
  }
}

TEST(TimeLabel, DayIsTheLocalCalendarDayNotTheUtcOne) {
  ASSERT_TRUE(kZoneSet);
  // 22:30 local is already the next day in UTC; 20:00 local is still the same one.
  const int64_t now = saoPauloMs(2026, 3, 10, 22, 30);
  // Comparing UTC days would see the 11th against the 10th and give "10/03" instead of a time.
  EXPECT_EQ(formatTimeLabel(pt(), saoPauloMs(2026, 3, 10, 20, 0), now), "20:00");
  EXPECT_EQ(formatTimeLabel(en(), saoPauloMs(2026, 3, 10, 20, 0), now), "8:00 PM");
  // 22:10 local on 31 December is 1 January in UTC: still last year's date here.
  const int64_t newYear = saoPauloMs(2026, 1, 1, 10, 0);
  // In UTC both moments fall on 1 January, so a label made from UTC days would show a time of day
  // here.
  EXPECT_EQ(formatTimeLabel(pt(), saoPauloMs(2025, 12, 31, 22, 10), newYear), "31/12/25");
  EXPECT_EQ(formatTimeLabel(en(), saoPauloMs(2025, 12, 31, 22, 10), newYear), "12/31/25");
}

TEST(TimeLabel, NoTimeGivesEmptyTextAndNowDefaultsToTheAppClock) {
  ASSERT_TRUE(kZoneSet);
  // Zero and negative times stand for "no time" and give empty text, whether or not a "now" is
  // passed.
  EXPECT_EQ(formatTimeLabel(pt(), 0), "");
  EXPECT_EQ(formatTimeLabel(en(), 0, saoPauloMs(2026, 3, 10, 18, 30)), "");
  EXPECT_EQ(formatTimeLabel(en(), -5000, saoPauloMs(2026, 3, 10, 18, 30)), "");
  // The smallest positive value already counts as a real time. With now also 1, both share a day,
  // so the label is a time.
  EXPECT_EQ(formatTimeLabel(pt(), 1, 1), "21:00");  // the first millisecond is 31 Dec 1969, 21:00 here

  // The calls below pass no "now", so they read the app clock, which this object starts at 18:30
  // on 10 March.
  ScopedVirtualClock clock(saoPauloMs(2026, 3, 10, 18, 30));
  EXPECT_EQ(formatTimeLabel(pt(), saoPauloMs(2026, 3, 10, 14, 5)), "14:05");
  EXPECT_EQ(formatTimeLabel(en(), saoPauloMs(2026, 3, 9, 14, 5)), "3/9");
  // One day on, in milliseconds. Now is 18:30 on the 11th, so the 14:05 message that showed its
  // time above must show its date.
  clock->advance(24 * 3600 * 1000);
  EXPECT_EQ(formatTimeLabel(pt(), saoPauloMs(2026, 3, 10, 14, 5)), "10/03");
}

TEST(TimeLabel, PreloadedFormattersGiveTheSameLabels) {
  ASSERT_TRUE(kZoneSet);
  // Loading the data ahead must not change a label, so one time and one date with its year are
  // checked again after it.
  loadDateFormattingData();
  const int64_t now = saoPauloMs(2026, 3, 10, 18, 30);
  EXPECT_EQ(formatTimeLabel(en(), saoPauloMs(2026, 3, 10, 14, 5), now), "2:05 PM");
  EXPECT_EQ(formatTimeLabel(pt(), saoPauloMs(2025, 1, 3, 14, 5), now), "03/01/25");
}

TEST(NumberFormats, OneDecimalWithTheLocaleSeparatorAndNoGrouping) {
  struct Case {
    double value;
    const char* pt;
    const char* en;
  };
  // The decimal is dropped when it rounds to zero: 0.04 gives "0" and 9.96 rounds up to "10", not
  // "10.0". Thousands stay ungrouped, as 1234.56 shows.
  const Case cases[] = {
      {2.5, "2,5", "2.5"},
      {3.0, "3", "3"},
      {0.0, "0", "0"},
      {0.04, "0", "0"},
      {9.96, "10", "10"},
      {1234.56, "1234,6", "1234.6"},
      {-7.3, "-7,3", "-7.3"},
      {1048576.0, "1048576", "1048576"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDecimal1(pt(), c.value), c.pt) << c.value;
    EXPECT_EQ(formatDecimal1(en(), c.value), c.en) << c.value;
  }
}

TEST(NumberFormats, PercentInTheLocaleStandardForm) {
  struct Case {
    double fraction;
    const char* pt;
    const char* en;
  };
  // The input is a fraction, shown times 100 and rounded to a whole percent: 0.071 is 7.1, so
  // "7%". Unlike the decimals above, 12.5 is grouped as 1250 percent.
  const Case cases[] = {
      {0.5, "50%", "50%"},
      {0.0, "0%", "0%"},
      {1.0, "100%", "100%"},
      {0.071, "7%", "7%"},
      {12.5, "1.250%", "1,250%"},  // grouping is the locale's
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatPercent(pt(), c.fraction), c.pt) << c.fraction;
    EXPECT_EQ(formatPercent(en(), c.fraction), c.en) << c.fraction;
  }
}

TEST(PluralTexts, OneGivesTheSingularAndEveryOtherCountThePlural) {
  struct Case {
    int64_t n;
    const char* pt;
    const char* en;
  };
  // Zero must take the plural, although the standard Portuguese plural rules put 0 with the
  // singular. 21 guards against a rule that looks at the last digit alone.
  const Case participants[] = {
      {0, "0 participantes", "0 members"},
      {1, "1 participante", "1 member"},
      {2, "2 participantes", "2 members"},
      {21, "21 participantes", "21 members"},
      {1000000, "1000000 participantes", "1000000 members"},  // a "many" count in Portuguese rules
  };
  for (const auto& c : participants) {
    EXPECT_EQ(pt().chatParticipantCount(c.n), c.pt) << c.n;
    EXPECT_EQ(en().chatParticipantCount(c.n), c.en) << c.n;
  }
  const Case selected[] = {
      {0, "0 pessoas selecionadas", "0 people selected"},
      {1, "1 pessoa selecionada", "1 person selected"},
      {3, "3 pessoas selecionadas", "3 people selected"},
      {1000000, "1000000 pessoas selecionadas", "1000000 people selected"},
  };
  for (const auto& c : selected) {
    EXPECT_EQ(pt().groupSelectedCount(c.n), c.pt) << c.n;
    EXPECT_EQ(en().groupSelectedCount(c.n), c.en) << c.n;
  }
  // The time arrives as finished text, so "14:05" stays in 24-hour form in the English message
  // too.
  const Case unread[] = {
      {0, "0 novas mensagens desde 14:05", "0 new messages since 14:05"},
      {1, "1 nova mensagem desde 14:05", "1 new message since 14:05"},
      {12, "12 novas mensagens desde 14:05", "12 new messages since 14:05"},
  };
  for (const auto& c : unread) {
    EXPECT_EQ(pt().chatUnreadSince(c.n, "14:05"), c.pt) << c.n;
    EXPECT_EQ(en().chatUnreadSince(c.n, "14:05"), c.en) << c.n;
  }
  // The count covers the people beyond the two named, so 1 means that three are typing.
  const Case typing[] = {
      {1, "Ana, Bia e outra pessoa estão digitando…", "Ana, Bia and 1 other are typing…"},
      {2, "Ana, Bia e outras 2 pessoas estão digitando…", "Ana, Bia and 2 others are typing…"},
      {7, "Ana, Bia e outras 7 pessoas estão digitando…", "Ana, Bia and 7 others are typing…"},
  };
  for (const auto& c : typing) {
    EXPECT_EQ(pt().typingLineMany("Ana", "Bia", c.n), c.pt) << c.n;
    EXPECT_EQ(en().typingLineMany("Ana", "Bia", c.n), c.en) << c.n;
  }
}

TEST(PluralTexts, CallerTextIsInsertedAsItIs) {
  // A name or label that looks like a placeholder is not filled in again.
  EXPECT_EQ(pt().typingLineMany("{b}", "{n}", 3), "{b}, {n} e outras 3 pessoas estão digitando…");
  // Filling placeholders one after another over the whole text would turn this into "since 2".
  EXPECT_EQ(en().chatUnreadSince(2, "{n}"), "2 new messages since {n}");
  // Empty names are not skipped: the comma and both spaces around the missing second name remain.
  EXPECT_EQ(en().typingLineMany("", "", 1), ",  and 1 other are typing…");
}

}  // namespace
}  // namespace tolvek
