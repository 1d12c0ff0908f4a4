// The one-session mode (`--pty-session <folder> [command words]`): has the terminal daemon start a
// session for an outside caller, which the desktop program shows and adopts at its next start.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vesk::desktop::app {

// The command typed into the session's shell: the words joined with single spaces, as they are
// (one word may hold a whole shell line, "npm run dev"); none without words.
std::optional<std::string> pty_session_command(std::span<const std::string> words);

// `args` are the arguments after "--pty-session". Prints the new session's id on standard output
// and gives 0; "vesk: " and the failure on standard error and 1; the usage line and 2 without a
// folder. The daemon lives in `home`'s daemon folder and is launched from this executable when
// none answers.
int run_pty_session_mode(std::span<const std::string> args, const std::filesystem::path& home);

}  // namespace vesk::desktop::app
