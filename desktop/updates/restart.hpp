// Restarting into an installed update: the command asks for an orderly exit (as a stop signal
// does: terminals handled, the instance locks released, ui.json removed, threads ended), and once
// the program has wound down, the start-up code replaces the process with the new program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk::desktop::updates {

struct RestartRequest {
  // R/current/bin/vesk_ide of a copy that can replace itself; none: the running executable.
  std::optional<std::filesystem::path> program;
};

// Records the request and starts the orderly exit.
void request_restart(RestartRequest request);

// The recorded request, once; none when no restart was asked for.
std::optional<RestartRequest> take_restart_request();

// Replaces this process with `program`, started with `args` after its own name, in the process-wide
// child environment. Returns only when that failed, after one line on standard error.
void exec_program(const std::filesystem::path& program, const std::vector<std::string>& args = {});

}  // namespace vesk::desktop::updates
