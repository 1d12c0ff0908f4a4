// The shell a new terminal runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vesk::desktop::terminal {

struct ShellCommand {
  std::string program;
  std::vector<std::string> args;
};

// `$SHELL` when set and not empty, else the user's login shell from the password database, else
// /bin/sh; no arguments.
ShellCommand default_shell_program();

// The configured program with no arguments, else the default shell.
ShellCommand shell_program(const std::optional<std::string>& configured);

// The file name of a program path without its last extension ("/bin/bash" gives "bash"); the
// whole text when it has no file name.
std::string program_display_name(const std::string& program);

}  // namespace vesk::desktop::terminal
