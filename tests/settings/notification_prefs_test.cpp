// The notification preferences as the settings page uses them: defaults, clamped volumes,
// persistence, mutes that end, the muted line, and the ids of desktop notifications.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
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

// A store opened on an empty temporary folder. The folder and the secrets are declared before the
// store that uses them, so they are built earlier and destroyed later than it.
struct PrefsWorld {
  TempDir data;
  MemorySecretStore secrets;
  Store store{data.path(), secrets};
  PrefsWorld() { runUntilComplete(store.open()); }
  // The last change's write is still under way: it lands, and the store's part after it runs,
  // before the store goes.
  ~PrefsWorld() {
    runUntilComplete(flushFileWrites());
    drainMainContext();
  }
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
    // The returned handle is kept in a variable so that the subscription lasts while the changes
    // are made.
    auto sub = prefs.listen([&] { ++told; });
    prefs.setEnabled(NotifKind::reply, false);
    prefs.setVolume(SoundCategory::ring, 1.7);
    prefs.setVolume(SoundCategory::app, -0.2);
    prefs.setVolume(SoundCategory::notification, 0.25);
    prefs.setPreview(false);
    prefs.mute("!a:x", MuteFor::forever);
    // One call for each of the six setters, including the two whose volumes were clamped.
    EXPECT_EQ(told, 6);
    drainMainContext();
  }
  // A second object on the same store knows only what the first one saved, so the checks below
  // prove persistence and not just memory.
  NotificationPrefs again(w.store);
  EXPECT_FALSE(again.enabled(NotifKind::reply));
  EXPECT_TRUE(again.enabled(NotifKind::dm));
  // The 1.7 and -0.2 given above were limited to the range 0 to 1 before they were stored.
  EXPECT_DOUBLE_EQ(again.volume(SoundCategory::ring), 1.0);
  EXPECT_DOUBLE_EQ(again.volume(SoundCategory::app), 0.0);
  EXPECT_DOUBLE_EQ(again.volume(SoundCategory::notification), 0.25);
  EXPECT_FALSE(again.preview());
  // Zero means muted with no end, whereas nullopt means not muted. Callers must keep the two apart
  // and not test the number alone.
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
  // The end is stored as an absolute time in milliseconds: the clock's 1797861600000 plus one hour
  // gives 1797865200000.
  EXPECT_EQ(prefs.mutedUntil("!hour:x"), 1797861600000 + 3600000);
  int told = 0;
  auto sub = prefs.listen([&] { ++told; });
  // Taken while all three mutes are in force, to show later that the expiry left the text
  // untouched.
  const std::string storedBefore = *w.store.getString("notifications");
  clock->advance(3600000);
  // isMuted compares the end with the clock itself, and a mute is already over at the very instant
  // of its end. Listeners hear of it only when the timer fires shortly after, within the next 50
  // ms.
  EXPECT_FALSE(prefs.isMuted("!hour:x")) << "over at its end, before the timer looks";
  EXPECT_EQ(told, 0);
  clock->advance(50);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(*w.store.getString("notifications"), storedBefore) << "an expiry writes nothing";
  EXPECT_EQ(prefs.mutedIds(), (std::vector<std::string>{"!day:x", "!ever:x"}));
  prefs.unmute("!ever:x");
  EXPECT_EQ(prefs.mutedUntil("!ever:x"), std::nullopt);
  EXPECT_EQ(prefs.mutedIds(), (std::vector<std::string>{"!day:x"}));
  // Muting again keeps the place; unmuting what is not muted neither notifies nor writes.
  prefs.mute("!later:x", MuteFor::hour);
  // Shortens a mute that is already there. The entry is updated where it stands instead of being
  // removed and added again, so "!day:x" stays ahead of "!later:x".
  prefs.mute("!day:x", MuteFor::hour);
  EXPECT_EQ(prefs.mutedIds(), (std::vector<std::string>{"!day:x", "!later:x"}));
  const int toldBefore = told;
  const std::string stored = *w.store.getString("notifications");
  prefs.unmute("!never:x");
  EXPECT_EQ(told, toldBefore);
  EXPECT_EQ(*w.store.getString("notifications"), stored);
  drainMainContext();
}

TEST(NotificationPrefs, TheStoredFormHoldsEveryMemberInItsOrder) {
  ScopedVirtualClock clock(1797861600000);
  PrefsWorld w;
  NotificationPrefs prefs(w.store);
  prefs.setEnabled(NotifKind::reply, false);
  prefs.setVolume(SoundCategory::notification, 0.35);
  prefs.mute("!a:x", MuteFor::forever);
  prefs.mute("!b:x", MuteFor::hour);
  prefs.setCommunityLevel("community:7", CommunityNotifyLevel::all);
  // The text is compared right after the changes, without draining the main context, because the
  // store returns a new value at once while the write to disk is still to come. The mute without
  // end is written as 0 and the hour's as 1797861600000 + 3600000 = 1797865200000. Members never
  // changed are written with their defaults.
  EXPECT_EQ(*w.store.getString("notifications"),
            "{\"kinds\":{\"dm\":true,\"mention\":true,\"reply\":false,\"invite\":true,\"friendRequest\":true,"
            "\"call\":true},\"volumes\":{\"app\":1.0,\"notification\":0.35,\"ring\":1.0},\"preview\":true,"
            "\"asked\":false,\"mutes\":{\"!a:x\":0,\"!b:x\":1797865200000},"
            "\"community_levels\":{\"community:7\":\"all\"}}");
  drainMainContext();
}

TEST(NotificationPrefs, OlderPartialAndOddValuesReadMemberByMember) {
  // Set earlier than the other tests' clocks so that the mute ending at 1.5e12 below still lies in
  // the future; with their time it would already be over.
  ScopedVirtualClock clock(1400000000000);
  struct Case {
    const char* stored;
    std::function<void(const NotificationPrefs&)> check;
  };
  const std::vector<Case> cases = {
      // The layout written before every member was: only what changed.
      {R"({"kinds":{"dm":false},"volumes":{"ring":0.5},"preview":false,"mutes":{"!r:x":0}})",
       [](const NotificationPrefs& p) {
         // Members absent from the text keep their defaults, as "mention" and the app volume show.
         EXPECT_FALSE(p.enabled(NotifKind::dm));
         EXPECT_TRUE(p.enabled(NotifKind::mention));
         EXPECT_DOUBLE_EQ(p.volume(SoundCategory::ring), 0.5);
         EXPECT_DOUBLE_EQ(p.volume(SoundCategory::app), 1.0);
         EXPECT_FALSE(p.preview());
         EXPECT_EQ(p.mutedUntil("!r:x"), int64_t(0));
       }},
      {R"({"sound":false})",
       [](const NotificationPrefs& p) {
         // The older "sound" switch, when off, becomes a notification volume of zero and leaves
         // the app volume alone.
         EXPECT_DOUBLE_EQ(p.volume(SoundCategory::notification), 0.0);
         EXPECT_DOUBLE_EQ(p.volume(SoundCategory::app), 1.0);
       }},
      {R"({"sound":false,"callSounds":false,"volumes":{"notification":0.4}})",
       [](const NotificationPrefs& p) {
         // An explicit volume wins over the older switch: "sound" is off but 0.4 is kept.
         // "callSounds" has no volume beside it, so it silences the app category.
         EXPECT_DOUBLE_EQ(p.volume(SoundCategory::notification), 0.4);
         EXPECT_DOUBLE_EQ(p.volume(SoundCategory::app), 0.0);
       }},
      {R"({"volumes":{"app":1.7,"ring":-0.2},"kinds":{"mention":"no","call":false}})",
       [](const NotificationPrefs& p) {
         // Volumes are limited on reading as well as on setting, so an out-of-range stored value
         // cannot get through.
         EXPECT_DOUBLE_EQ(p.volume(SoundCategory::app), 1.0);
         EXPECT_DOUBLE_EQ(p.volume(SoundCategory::ring), 0.0);
         // A value of the wrong type falls back to its own default and does not disturb its
         // neighbours: "call" beside it is still read as false.
         EXPECT_TRUE(p.enabled(NotifKind::mention));
         EXPECT_FALSE(p.enabled(NotifKind::call));
       }},
      {R"({"mutes":{"!real:x":1.5e12,"!text:x":"soon"}})",
       [](const NotificationPrefs& p) {
         // A number written in exponent form is accepted as a time, while a mute whose end is text
         // is dropped.
         EXPECT_EQ(p.mutedUntil("!real:x"), int64_t(1500000000000));
         EXPECT_FALSE(p.isMuted("!text:x"));
       }},
      {R"(["not", "an", "object"])", [](const NotificationPrefs& p) { EXPECT_TRUE(p.enabled(NotifKind::dm)); }},
      {R"({"kinds":)", [](const NotificationPrefs& p) { EXPECT_TRUE(p.preview()); }},
  };
  // Each text gets its own store and is put there before the preferences are built on it, so
  // nothing carries over between rows. The last two rows, a list and a cut-off text, must give the
  // defaults and not throw.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PrefsWorld w;
    runUntilComplete(w.store.setString("notifications", c.stored));
    NotificationPrefs prefs(w.store);
    c.check(prefs);
  }
  // "asked" is kept as read.
  PrefsWorld w;
  runUntilComplete(w.store.setString("notifications", R"({"asked":true})"));
  NotificationPrefs prefs(w.store);
  // Any change writes the whole object anew, so this would lose "asked" if it were not carried
  // along.
  prefs.setPreview(false);
  EXPECT_NE(w.store.getString("notifications")->find("\"asked\":true"), std::string::npos);
  drainMainContext();
}

TEST(NotificationPrefs, CommunityLevelsAndTheirMute) {
  ScopedVirtualClock clock(1797861600000);
  PrefsWorld w;
  NotificationPrefs prefs(w.store);
  const std::string id = "community:7";
  // A community with no stored level counts as custom.
  EXPECT_EQ(prefs.communityLevel(id), CommunityNotifyLevel::custom);
  prefs.setCommunityLevel(id, CommunityNotifyLevel::all);
  EXPECT_EQ(prefs.communityLevel(id), CommunityNotifyLevel::all);
  prefs.setCommunityLevel(id, CommunityNotifyLevel::none);
  EXPECT_EQ(prefs.communityLevel(id), CommunityNotifyLevel::none);
  // The level none is kept as a mute without end under the community's own id, laid over the level
  // chosen before it. That is why lifting the mute brings back all.
  EXPECT_EQ(prefs.mutedUntil(id), int64_t(0));
  // Unmuted from the settings page, it has the level chosen before.
  prefs.unmute(id);
  EXPECT_EQ(prefs.communityLevel(id), CommunityNotifyLevel::all);
  prefs.setCommunityLevel(id, CommunityNotifyLevel::none);
  prefs.setCommunityLevel(id, CommunityNotifyLevel::custom);
  // Choosing another level also lifts the mute that none had set; otherwise the community would
  // stay silent.
  EXPECT_FALSE(prefs.isMuted(id));
  EXPECT_EQ(prefs.communityLevel(id), CommunityNotifyLevel::custom);
  drainMainContext();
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
  // The third argument is the present time. An end on the same day shows only the clock time, noon
  // plus 2 h 5 min being 14:05, and an end of 0 gives the text without a time.
  for (const Case& c : cases) EXPECT_EQ(mutedLabel(c.texts, c.until, noon), c.want);
  // Exactly one day later the clock time is again 12:00, so only the added date can tell the two
  // days apart. Just the parts are searched for, which leaves their order and punctuation open.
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
  // The mask clears the top bit: 0xE40C292C becomes 0x640C292C.
  EXPECT_EQ(notificationId("a"), 0xE40C292Cu & 0x7FFFFFFFu);
  EXPECT_EQ(notificationId("test"), notificationId("test"));
  EXPECT_NE(notificationId("test"), notificationId("tesT"));
  // Staying below 2^31 keeps the id positive even where it is held as a signed 32-bit number.
  EXPECT_LT(notificationId("test"), 0x80000000u);
}

}  // namespace
}  // namespace tolvek
