// `vesk_ide bot create`: creates a bot from a terminal or a script, exactly as the desktop's
// create form would, under the bots root of the home directory, and prints it as JSON.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::desktop::bots {

// The help text, also shown after every usage error.
inline constexpr std::string_view kBotUsage =
    "Usage: vesk-ide bot create --name NAME --instructions FILE|- [--provider claude|chatgpt] "
    "[--model ID]\n"
    "Pass - as the instructions file to read Markdown from stdin. Prints the created bot as "
    "JSON.\n";

// Declines (none) unless the first argument is "bot"; otherwise runs the command on the standard
// streams and returns its exit code: 0 for help and a created bot, 2 for a usage error, 1 when
// the creation or its output fails.
std::optional<int> bot_cli(std::span<const std::string> args);

}  // namespace vesk::desktop::bots
