// A message's boxed fields (media, reply, thread summary) behave as the optionals they replace:
// screens read, assign and compare them the same way, and a copied message owns its own values.
#include <gtest/gtest.h>

#include <optional>

#include "core/model/message.h"

namespace tolvek {
namespace {

TEST(BoxedField, ReadsAssignsAndComparesLikeAnOptional) {
  Message m("hi", "$1", MsgKind::image, "@a:s", 5, std::nullopt, MessageInit{.media = MediaRef{.url = "mxc://s/a"}});
  ASSERT_TRUE(m.media);
  EXPECT_EQ(m.media->url, "mxc://s/a");
  EXPECT_FALSE(m.replyTo.has_value());
  EXPECT_EQ(m.replyTo, std::nullopt);
  EXPECT_EQ(m.thread.value_or(ThreadSummary{.count = 7}).count, 7);

  // A copy is deep: changing it leaves the original as it was.
  Message copy = m;
  copy.media->url = "mxc://s/b";
  EXPECT_EQ(m.media->url, "mxc://s/a");
  EXPECT_NE(copy, m);

  // Assigned from a value, from an optional (set or empty) and from nullopt; read back as one.
  std::optional<ReplyRef> reply = ReplyRef{"$0", "@b:s", "before"};
  copy.replyTo = reply;
  EXPECT_EQ(copy.replyTo, reply);
  EXPECT_EQ(copy.replyTo, (ReplyRef{"$0", "@b:s", "before"}));
  std::optional<ReplyRef> readBack = copy.replyTo;
  EXPECT_EQ(readBack, reply);
  copy.replyTo = std::optional<ReplyRef>();
  EXPECT_FALSE(copy.replyTo);
  copy.media = std::nullopt;
  EXPECT_FALSE(copy.media);
  EXPECT_THROW(copy.media.value(), std::bad_optional_access);
  copy.thread.emplace().count = 2;
  EXPECT_EQ(copy.thread->count, 2);

  // The cache record is unchanged by the boxing: a message reads back equal.
  EXPECT_EQ(Message::fromJson(m.toJson()), m);
  copy.replyTo = reply;
  EXPECT_EQ(Message::fromJson(copy.toJson()), copy);
}

}  // namespace
}  // namespace tolvek
