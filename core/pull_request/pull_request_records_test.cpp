#include <gtest/gtest.h>

#include <string>

#include "core/pull_request/pull_request_records.hpp"

namespace vesk::core::pull_request {
namespace {

TEST(PullRequestRecords, ActionWritesTagFirst) {
  EXPECT_EQ(json::to_string(PullRequestAction{action::Close{}}), R"({"kind":"close"})");
  EXPECT_EQ(json::to_string(PullRequestAction{action::Merge{MergeMethod::Squash, false}}),
            R"({"kind":"merge","method":"squash","auto":false})");
}

}  // namespace
}  // namespace vesk::core::pull_request
