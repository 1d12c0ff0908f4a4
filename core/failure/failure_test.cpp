#include "core/failure/failure.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/json/json.hpp"
#include "testing/core_error_cases.hpp"

namespace vesk::core {
namespace {

TEST(FailureOf, EveryCaseOfEveryCoreErrorTakesItsKindAndText) {
  for (const auto& c : testing::core_error_cases()) {
    SCOPED_TRACE(c.name);
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& error) {
      EXPECT_EQ(failure_of(error), (Failure{c.kind, c.message}));
      EXPECT_EQ(core_failure_of(error), (Failure{c.kind, c.message}));
    }
  }
}

TEST(FailureOf, OtherExceptionsAreInternalButNoCoreError) {
  const std::logic_error fault("index out of range");
  EXPECT_EQ(failure_of(fault), (Failure{FailureKind::Internal, "index out of range"}));
  EXPECT_EQ(core_failure_of(fault), std::nullopt);
  EXPECT_EQ(core_failure_of(json::Error("expected value")), std::nullopt);
}

TEST(FailureKindName, NamesEveryKindInWireOrder) {
  EXPECT_EQ(failure_kind_name(FailureKind::Git), "git");
  EXPECT_EQ(failure_kind_name(FailureKind::GitHub), "gitHub");
  EXPECT_EQ(failure_kind_name(FailureKind::FileTooLarge), "fileTooLarge");
  EXPECT_EQ(failure_kind_name(FailureKind::Internal), "internal");
  EXPECT_EQ(json::describe<FailureKind>().names.size(), size_t(kFailureKindCount));
  EXPECT_EQ(json::to_string(FailureKind::WorktreeHasChanges), "\"worktreeHasChanges\"");
}

}  // namespace
}  // namespace vesk::core
