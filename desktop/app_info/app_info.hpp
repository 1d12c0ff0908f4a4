// The program's name and version, fixed when it is built, and the command that reports them.
#pragma once

#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::app_info {

inline constexpr std::string_view kProgramName = "vesk-ide";
inline constexpr std::string_view kVersion = "0.9.16";

struct AppInfo {
  std::string name;
  std::string version;
};
VESK_JSON_RECORD(AppInfo,
                 .module("vesk_ide_lib::app_info").fields(VESK_FIELD(name), VESK_FIELD(version)))

AppInfo app_info();

// app_info
void register_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::app_info
