// The task command: one literal command of a bot, run without a shell, network or host access
// inside a registered worktree, through Bubblewrap.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "desktop/orchestration/orchestration_host.hpp"

namespace vesk::desktop::orchestration {

// 1 to 40 entries; the executable non-empty and not starting with "-"; each entry at most 4096
// bytes with no control character. None when it passes, else the refusal sentence.
std::optional<std::string> check_task_argv(const std::vector<std::string>& argv);

// The limits of one isolated run.
struct IsolatedRunLimits {
  std::chrono::milliseconds time{std::chrono::seconds(300)};
  size_t stream_bytes = 1024 * 1024;
};

// Runs `argv` in `worktree` under bwrap: every namespace unshared, a clean environment, system
// folders and the worktree's git folders read-only, the worktree read-write as the working
// folder, a fresh /proc, /dev and /tmp. A run past the time limit is ended with its process group
// and refused; each output stream is cut at the byte limit. Throws OrchestrationError (Host) with
// the refusal text, also when bwrap cannot make its namespaces here.
TaskCommandResult run_isolated_command(const std::string& worktree,
                                       const std::vector<std::string>& argv,
                                       const IsolatedRunLimits& limits = {});

// None when a command can run isolated here (`/bin/true` under run_isolated_command in a fresh
// scratch folder succeeds), else the sentence that says isolation is unavailable. Runs the probe
// on every call.
std::optional<std::string> worktree_isolation_error();

}  // namespace vesk::desktop::orchestration
