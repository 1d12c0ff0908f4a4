// The program that runs under a terminal's shell, from the process table (/proc).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::desktop::agents {

// The command line of a descendant of `shell_pid` (breadth first, children in id order): the
// first that is an agent tool, else the first. (Linux has no console host processes to skip.)
// None when the shell has no descendant left.
std::optional<std::vector<std::string>> find_terminal_program(uint32_t shell_pid);

// The command line of one process (its /proc/PID/cmdline split at NUL); none when it is gone or
// has none (a kernel thread, a zombie).
std::optional<std::vector<std::string>> read_command_line(uint32_t pid);

}  // namespace vesk::desktop::agents
