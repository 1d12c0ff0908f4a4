// One SSH command run to its end over its own connection: input from memory, both outputs
// captured within fixed limits, a time-out. A non-zero exit status is the caller's to judge.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "core/git/child_process.hpp"

namespace vesk::desktop::remote {

inline constexpr size_t kRemoteStdoutLimit = 16 * 1024 * 1024;
inline constexpr size_t kRemoteStderrLimit = 16 * 1024;

struct RemoteCommandOutput {
  int exit_code = -1;  // -1 when the command ended by a signal
  std::string out;
  std::string err;
};

// Runs `command` (an ssh_command with its tail) with `input` on its standard input. Throws
// SshFailure: the command did not start, an output passed its limit, the time-out passed (the
// command is then ended with its process group), or reading failed.
RemoteCommandOutput run_remote_workspace_command(core::git::ChildCommand command, std::string input,
                                                 std::chrono::milliseconds timeout);

}  // namespace vesk::desktop::remote
