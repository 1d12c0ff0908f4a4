// Every case of every core error type, with the failure it stands for: one table that the core's
// mapping, the desktop's command binder and the remote server's answers are each checked against.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "core/failure/failure.hpp"

namespace vesk::testing {

struct CoreErrorCase {
  std::string name;          // the error type and case, for the test's trace
  std::exception_ptr error;  // the error as a body throws it
  core::FailureKind kind;
  std::string message;
};

std::vector<CoreErrorCase> core_error_cases();

}  // namespace vesk::testing
