#include "desktop/bots/engines/active_turns.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vesk::desktop::bots {
namespace {

TEST(ActiveTurns, AStopReachesTheActiveTurnAndALaterTurnOutlivesAnEarlierEnd) {
  ActiveTurns turns;
  EXPECT_FALSE(turns.stop("bot:a:t1"));
  std::optional<ActiveTurn> first;
  first.emplace(turns, "bot:a:t1");
  const StopFlag first_flag = first->flag();
  EXPECT_TRUE(turns.is_active("bot:a:t1", first_flag));
  {
    ActiveTurn second(turns, "bot:a:t1");
    EXPECT_FALSE(turns.is_active("bot:a:t1", first_flag));
    first.reset();  // the earlier turn ends while the later one runs
    EXPECT_TRUE(turns.is_active("bot:a:t1", second.flag()));
    EXPECT_TRUE(turns.stop("bot:a:t1"));
    EXPECT_TRUE(second.flag()->load());
    EXPECT_FALSE(first_flag->load());
    EXPECT_FALSE(turns.is_active("bot:a:t1", second.flag()));
  }
  EXPECT_FALSE(turns.stop("bot:a:t1"));
  ActiveTurn other(turns, "bot:a:ch-general");
  EXPECT_FALSE(turns.stop("bot:a:t1"));
  EXPECT_TRUE(turns.is_active("bot:a:ch-general", other.flag()));
}

}  // namespace
}  // namespace vesk::desktop::bots
