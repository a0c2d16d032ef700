// SPDX-License-Identifier: GPL-3.0-or-later
// The write queue's count of what sd-bus has not written yet, against its bound.
#include "bus/write_queue.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

TEST(WriteQueue, CountsWhatIsQueuedUntilSdBusHasWrittenItOldestFirst) {
  WriteQueue queue(WriteBound{.bytes = 1000, .messages = 3, .parked_calls = 1});
  queue.queued(600);
  queue.queued(0);  // nothing was queued
  queue.queued(300);
  EXPECT_EQ(queue.bytes(), 900u);
  EXPECT_FALSE(queue.full());
  queue.queued(200);
  EXPECT_TRUE(queue.full());  // 1100 bytes
  queue.written_down_to(2);   // the 600 went out
  EXPECT_EQ(queue.bytes(), 500u);
  EXPECT_FALSE(queue.full());
  queue.queued(1);
  queue.written_down_to(4);  // one of sd-bus's own is among them: ours all stay
  EXPECT_EQ(queue.bytes(), 501u);
  EXPECT_TRUE(queue.full());  // 4 messages
  queue.written_down_to(0);
  EXPECT_EQ(queue.bytes(), 0u);
  EXPECT_FALSE(queue.full());
}

TEST(WriteQueue, AReplyThatWasNotQueuedCountsNothing) {
  EXPECT_EQ(queued_reply_bytes(-107, 5000), 0u);
  EXPECT_EQ(queued_reply_bytes(1, 5000), 5000 + kReplyOverheadBytes);
}

}  // namespace
}  // namespace kestrand
