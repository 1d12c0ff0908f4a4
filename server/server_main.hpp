// The entry of vesk-server: picks the mode from the arguments and turns its outcome into the exit
// code and at most one line on the standard streams.
//
//   --version                  "vesk-server 0.9.13"
//   --stdio [host-id]          the session with the desktop over standard input and output
//   --pty-daemon <folder>      the host's terminal daemon
//   --cli …, --agent-hook …, --agent-gate …   the agent tools' modes
#pragma once

#include <span>
#include <string_view>

#include "rpc/server_release.hpp"

namespace vesk::server {

inline constexpr std::string_view kServerVersion = rpc::kServerRelease;
inline constexpr std::string_view kUsageLine =
    "usage: vesk-server --version | --stdio [host-id] | --cli <tool> | --pty-daemon <dir> (Linux)";

// The exit code of the process with these arguments (argument 0, the program, left out).
int server_main(std::span<const std::string_view> args);

}  // namespace vesk::server
