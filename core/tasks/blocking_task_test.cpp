#include "core/tasks/blocking_task.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "testing/thrown.hpp"

namespace vesk::core::tasks {
namespace {

TEST(BlockingTask, PassesValuesAndItsErrorsThroughAndReportsPanics) {
  BlockingPool pool;
  EXPECT_EQ(blocking_task(pool, [] { return 7; }).get(), 7);
  blocking_task(pool, [] {}).get();

  // The body's own failures arrive unchanged.
  auto refused = blocking_task<std::invalid_argument, std::range_error>(
      pool, []() -> int { throw std::range_error("out of range"); });
  EXPECT_EQ(testing::failure_text<std::range_error>([&] { refused.get(); }), "out of range");

  // Anything else is a body that panicked.
  auto broken = blocking_task<std::invalid_argument>(
      pool, []() -> int { throw std::logic_error("the \"store\" broke"); });
  const std::string panicked =
      testing::failure_text<BackgroundTaskError>([&] { broken.get(); });
  EXPECT_TRUE(panicked.starts_with("background task failed: task ")) << panicked;
  EXPECT_TRUE(panicked.ends_with(" panicked with message \"the \\\"store\\\" broke\"")) << panicked;
  auto thrown_int = blocking_task(pool, [] { throw 5; });
  EXPECT_TRUE(testing::failure_text<BackgroundTaskError>([&] { thrown_int.get(); })
                  .ends_with(" panicked"));
}

TEST(BlockingTask, ATaskDroppedAtShutdownFailsAsCancelled) {
  BlockingPool pool(BlockingPool::Options{.max_threads = 1});
  std::promise<void> release;
  std::latch started(1);
  pool.spawn([&] { started.count_down(), release.get_future().wait(); }, nullptr);
  started.wait();
  auto dropped = blocking_task(pool, [] { return 1; });
  std::thread stopper([&] { pool.shutdown(); });
  const std::string text = testing::failure_text<BackgroundTaskError>([&] { dropped.get(); });
  release.set_value();
  stopper.join();
  EXPECT_TRUE(text.starts_with("background task failed: task ")) << text;
  EXPECT_TRUE(text.ends_with(" was cancelled")) << text;
}

}  // namespace
}  // namespace vesk::core::tasks
