// The timed push of the bounded queue: a full queue keeps the item for another offer.
#include "desktop/remote/bounded_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vesk::desktop::remote {
namespace {

TEST(BoundedQueue, ATimedPushWaitsForRoomUntilItsDeadlineAndKeepsAnItemNotTaken) {
  using std::chrono::steady_clock;
  BoundedQueue<std::string> queue(1);
  ASSERT_EQ(queue.try_push("first"), Offer::Accepted);

  std::string second = "second";
  EXPECT_EQ(queue.push_until(second, steady_clock::now()), Offer::Full);
  EXPECT_EQ(second, "second");

  EXPECT_EQ(queue.pop(), "first");
  EXPECT_EQ(queue.push_until(second, steady_clock::now() + std::chrono::seconds(5)),
            Offer::Accepted);
  EXPECT_EQ(queue.pop(), "second");

  queue.close();
  std::string third = "third";
  EXPECT_EQ(queue.push_until(third, steady_clock::now() + std::chrono::seconds(5)), Offer::Closed);
  EXPECT_EQ(third, "third");
}

}  // namespace
}  // namespace vesk::desktop::remote
