// The notification preferences as the settings page uses them: defaults, clamped volumes,
// persistence, mutes that end, the muted line, and the ids of desktop notifications.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/task.h"
#include "core/store/secret_store.h"
#include "core/store/store.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "notify/notification_prefs.h"
#include "notify/system_notification_sink.h"
#include "settings/notification_rules.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

struct PrefsWorld {
  TempDir data;
  MemorySecretStore secrets;
  Store store{data.path(), secrets};
  PrefsWorld() { runUntilComplete(store.open()); }
};

TEST(NotificationPrefs, FreshDefaultsThenEveryChangePersists) {
  ScopedVirtualClock clock(1797861600000);
  PrefsWorld w;
  {
    NotificationPrefs prefs(w.store);
    for (NotifKind k : {NotifKind::dm, NotifKind::mention, NotifKind::reply, NotifKind::invite, NotifKind::call})
      EXPECT_TRUE(prefs.enabled(k));
    for (SoundCategory c : {SoundCategory::app, SoundCategory::notification, SoundCategory::ring})
      EXPECT_DOUBLE_EQ(prefs.volume(c), 1.0);
    EXPECT_TRUE(prefs.preview());
    int told = 0;
    auto sub = prefs.listen([&] { ++told; });
    prefs.setEnabled(NotifKind::reply, false);
    prefs.setVolume(SoundCategory::ring, 1.7);
    prefs.setVolume(SoundCategory::app, -0.2);
    prefs.setVolume(SoundCategory::notification, 0.25);
    prefs.setPreview(false);
    prefs.mute("!a:x", MuteFor::forever);
    EXPECT_EQ(told, 6);
    drainMainContext();
  }
  NotificationPrefs again(w.store);
  EXPECT_FALSE(again.enabled(NotifKind::reply));
  EXPECT_TRUE(again.enabled(NotifKind::dm));
  EXPECT_DOUBLE_EQ(again.volume(SoundCategory::ring), 1.0);
  EXPECT_DOUBLE_EQ(again.volume(SoundCategory::app), 0.0);
  EXPECT_DOUBLE_EQ(again.volume(SoundCategory::notification), 0.25);
  EXPECT_FALSE(again.preview());
  EXPECT_EQ(again.mutedUntil("!a:x"), int64_t(0));
}

TEST(NotificationPrefs, TimedMutesEndByThemselvesAndNotify) {
  ScopedVirtualClock clock(1797861600000);
  PrefsWorld w;
  NotificationPrefs prefs(w.store);
  prefs.mute("!hour:x", MuteFor::hour);
  prefs.mute("!day:x", MuteFor::day);
  prefs.mute("!ever:x", MuteFor::forever);
  EXPECT_EQ(prefs.mutedIds(), (std::vector<std::string>{"!hour:x", "!day:x", "!ever:x"}));
  EXPECT_EQ(prefs.mutedUntil("!hour:x"), 1797861600000 + 3600000);
  int told = 0;
  auto sub = prefs.listen([&] { ++told; });
  clock->advance(3600000);
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(prefs.isMuted("!hour:x"));
  EXPECT_EQ(prefs.mutedIds(), (std::vector<std::string>{"!day:x", "!ever:x"}));
  prefs.unmute("!ever:x");
  EXPECT_EQ(prefs.mutedUntil("!ever:x"), std::nullopt);
  EXPECT_EQ(prefs.mutedIds(), (std::vector<std::string>{"!day:x"}));
}

TEST(MutedLabel, TimeAloneTheSameDayMonthAndDayOtherwise) {
  // TZ=UTC: 2026-12-21 12:00.
  const int64_t noon = 1797861600000 - 1797861600000 % 86400000 + 12 * 3600000;
  const auto& pt = l10nFor("pt");
  const auto& en = l10nFor("en");
  struct Case {
    const AppLocalizations& texts;
    int64_t until;
    std::string want;
  } cases[] = {
      {pt, 0, "Silenciado até você ligar"},
      {en, 0, "Muted until you turn it back on"},
      {pt, noon + 2 * 3600000 + 5 * 60000, "Silenciado até 14:05"},
      {en, noon + 2 * 3600000 + 5 * 60000, "Muted until 14:05"},
  };
  for (const Case& c : cases) EXPECT_EQ(mutedLabel(c.texts, c.until, noon), c.want);
  const std::string tomorrowPt = mutedLabel(pt, noon + 24 * 3600000, noon);
  const std::string tomorrowEn = mutedLabel(en, noon + 24 * 3600000, noon);
  EXPECT_NE(tomorrowPt.find("12:00"), std::string::npos) << tomorrowPt;
  EXPECT_NE(tomorrowPt.find("dez"), std::string::npos) << tomorrowPt;
  EXPECT_NE(tomorrowEn.find("Dec"), std::string::npos) << tomorrowEn;
  EXPECT_NE(tomorrowEn.find("12:00"), std::string::npos) << tomorrowEn;
}

TEST(NotificationId, FnvOneAThirtyOneBits) {
  // FNV-1a 32 of "" is 0x811C9DC5; of "a" 0xE40C292C; masked to 31 bits.
  EXPECT_EQ(notificationId(""), 0x811C9DC5u & 0x7FFFFFFFu);
  EXPECT_EQ(notificationId("a"), 0xE40C292Cu & 0x7FFFFFFFu);
  EXPECT_EQ(notificationId("test"), notificationId("test"));
  EXPECT_NE(notificationId("test"), notificationId("tesT"));
  EXPECT_LT(notificationId("test"), 0x80000000u);
}

}  // namespace
}  // namespace tolvek
