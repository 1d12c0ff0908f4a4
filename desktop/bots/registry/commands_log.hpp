// The log target of the bot commands' own lines.
#pragma once

#include <string_view>

namespace vesk::desktop::bots {

inline constexpr std::string_view kBotsCommandsLog = "vesk_ide_lib::bots::bots_commands";

}  // namespace vesk::desktop::bots
