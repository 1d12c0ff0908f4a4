// Ending a set of children: what runs in the set ends with its process group, what starts in it
// afterwards ends at once, and children started outside it are left alone.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/git/child_process.hpp"

namespace vesk::core::git {
namespace {

using namespace std::chrono_literals;

TEST(ChildSet, EndingItEndsItsChildrenNowAndLater) {
  auto set = std::make_shared<ChildSet>();
  ChildOutcome running;
  std::thread runner([&] {
    const ChildSetScope scope(set);
    // The grandchild holds the pipes open too: only its group's end lets the run return.
    ChildCommand child{"sh", {"-c", "sleep 60 & wait"}};
    running = run_child(child, 30s);
  });
  std::this_thread::sleep_for(200ms);
  set->end_all();
  runner.join();
  EXPECT_FALSE(running.timed_out);
  EXPECT_EQ(running.exit_code, -1);

  {
    const ChildSetScope scope(set);
    ChildCommand later{"sleep", {"60"}};
    const ChildOutcome outcome = run_child(later, 30s);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_code, -1);
  }
  ChildCommand outside{"sh", {"-c", "exit 4"}};
  EXPECT_EQ(run_child(outside, 30s).exit_code, 4);
}

// A set opened inside another's scope (a host's connection inside a quit's set) ends with the
// outer one: a child started in the inner set is not out of the outer set's reach.
TEST(ChildSet, AnInnerSetEndsWithTheOuterOne) {
  auto outer = std::make_shared<ChildSet>();
  auto inner = std::make_shared<ChildSet>();
  ChildOutcome running;
  std::thread runner([&] {
    const ChildSetScope outside(outer);
    const ChildSetScope scope(inner);
    ChildCommand child{"sleep", {"60"}};
    running = run_child(child, 30s);
  });
  std::this_thread::sleep_for(200ms);
  outer->end_all();
  runner.join();
  EXPECT_FALSE(running.timed_out);
  EXPECT_EQ(running.exit_code, -1);
}

}  // namespace
}  // namespace vesk::core::git
