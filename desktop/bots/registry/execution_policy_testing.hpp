// For the execution tests: the text of the ExecutionPolicyError that `run` throws, else empty.
#pragma once

#include <functional>
#include <string>

#include "desktop/bots/registry/execution_policy.hpp"

namespace vesk::desktop::bots {

inline std::string policy_failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const ExecutionPolicyError& error) {
    return error.message();
  }
  return "";
}

}  // namespace vesk::desktop::bots
