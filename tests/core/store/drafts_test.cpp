// The composer's drafts: texts kept in the store, trays kept in memory.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/task.h"
#include "core/store/drafts.h"
#include "core/store/secret_store.h"
#include "core/store/store.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

// A key is either a room id or a room id, a bar and a thread's root id, so a room and its threads
// have separate drafts.
TEST(Drafts, TextsInTheStore_TraysInMemory) {
  TempDir data;
  MemorySecretStore secrets;
  Store store(data.path(), secrets);
  runUntilComplete(store.open());
  Drafts drafts(store);
  const std::string thread = "!r:s|$root";

  EXPECT_EQ(drafts.textOf("!r:s"), "");
  runUntilComplete(drafts.setText(thread, "half a thought"));
  EXPECT_EQ(store.getString("draft:!r:s|$root"), "half a thought");
  EXPECT_EQ(drafts.textOf(thread), "half a thought");
  EXPECT_EQ(drafts.textOf("!r:s"), "");
  // The text is in the file as soon as the task has completed, with no further flush.
  EXPECT_NE(readFileNow(data.path() / "meta.json").find("half a thought"), std::string::npos);

  // Setting an empty text removes the key instead of storing an empty value, and the old text
  // leaves the file as well.
  runUntilComplete(drafts.setText(thread, ""));
  EXPECT_EQ(store.getString("draft:!r:s|$root"), std::nullopt);
  EXPECT_EQ(drafts.textOf(thread), "");
  EXPECT_EQ(readFileNow(data.path() / "meta.json").find("half a thought"), std::string::npos);

  EXPECT_EQ(drafts.memoryOf("!r:s"), std::nullopt);
  // Two null attachments are enough here, since only their number is checked.
  drafts.setMemory("!r:s", ComposerDraft{{nullptr, nullptr}, ReplyRef{"$answered", "@bob:s", "hi"}});
  auto kept = drafts.memoryOf("!r:s");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->attachments.size(), 2u);
  ASSERT_TRUE(kept->replyTo);
  EXPECT_EQ(kept->replyTo->eventId, "$answered");
  EXPECT_EQ(drafts.memoryOf(thread), std::nullopt);
  // Setting no value forgets the tray.
  drafts.setMemory("!r:s", std::nullopt);
  EXPECT_EQ(drafts.memoryOf("!r:s"), std::nullopt);
}

}  // namespace
}  // namespace tolvek
