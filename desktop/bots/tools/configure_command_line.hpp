// Recognises, in a shell command a bot asked to run, a call of the program's own `bot_configure`
// tool through its command line, and recovers the JSON arguments of that call. Only one exact
// form counts: the executable's path (bare, in double quotes, or as one single-quoted shell word),
// " --cli bot_configure ", then the arguments as one single-quoted shell word.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/json/value.hpp"

namespace vesk::desktop::bots {

struct NotConfigureCall {};
struct ConfigureParseFailure {
  std::string message;
};
using ConfigureCommandLine =
    std::variant<NotConfigureCall, core::json::Value, ConfigureParseFailure>;

ConfigureCommandLine parse_configure_command_line(std::string_view executable,
                                                  std::string_view command);

}  // namespace vesk::desktop::bots
