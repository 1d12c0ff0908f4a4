#include "pty_daemon/process_table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace vesk::pty_daemon {
namespace {

TEST(ProcessTable, TreeUsageVisitsEachIdOnceAndWalksThroughMissingOnes) {
  ProcessTable table = {
      {10, {std::nullopt, 1000, 5}},
      {11, {10, 200, 1}},
      {13, {12, 30, 2}},   // its parent 12 is not in the table
      {14, {13, 4, 0}},
  };
  ChildrenMap children = children_of(table);
  children[10].push_back(12);
  children[14].push_back(10);  // a loop through a reused id
  EXPECT_EQ(sum_process_tree_usage(table, children, 10), std::make_pair(uint64_t{1234}, uint64_t{8}));
  EXPECT_EQ(sum_process_tree_usage(table, children, 12), std::make_pair(uint64_t{1234}, uint64_t{8}));
  EXPECT_EQ(sum_process_tree_usage(table, children, 99), std::make_pair(uint64_t{0}, uint64_t{0}));
}

TEST(ProcessTable, ReadsThisProcessWithItsParentAndMemory) {
  const ProcessTable table = read_process_table();
  const auto self = table.find(static_cast<uint32_t>(::getpid()));
  ASSERT_NE(self, table.end());
  EXPECT_EQ(self->second.parent, static_cast<uint32_t>(::getppid()));
  EXPECT_GT(self->second.memory_bytes, 0u);
}

}  // namespace
}  // namespace vesk::pty_daemon
