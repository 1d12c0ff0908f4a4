#include "desktop/app_info/app_info.hpp"

namespace vesk::desktop::app_info {

AppInfo app_info() {
  return AppInfo{std::string(kProgramName), std::string(kVersion)};
}

void register_commands(ipc::CommandTable& table) {
  table.add("app_info", {}, " The program's name and version.", [] { return app_info(); });
}

}  // namespace vesk::desktop::app_info
