// Command lines that agent tools run through a POSIX shell to call back into the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::core::agents {

// `text` as one POSIX shell word: in single quotes, each inner single quote written as '\''.
std::string shell_quote(std::string_view text);

// `text` as one shell word: left bare when it is non-empty and every character is an ASCII letter
// or digit or one of the form's safe characters (POSIX "_@%+=:,./-", Windows "_./:\-"), else
// quoted (POSIX: in single quotes, each ' as '\''; Windows: in double quotes, each " as \").
std::string shell_quote_arg(std::string_view text, bool windows);

// The executable's path quoted as one shell word, a space, the mode flag, a space and the
// argument (a harness name). Invalid UTF-8 in the path is replaced by U+FFFD.
std::string hook_command(const std::filesystem::path& executable, std::string_view mode_flag,
                         std::string_view argument);

// The hook relay's command for a harness: `hook_command` with the flag "--agent-hook".
std::string relay_hook_command(const std::filesystem::path& executable, std::string_view harness);

// The approval-gate hook: `hook_command` with the flag "--agent-gate".
std::string gate_hook_command(const std::filesystem::path& executable, std::string_view harness);

}  // namespace vesk::core::agents
