// A script file the program owns entirely inside an agent tool's plugin folder, recognised by its
// first line (the marker). Files without the marker are never written or deleted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/agents/hook_install_status.hpp"

namespace vesk::core::agents {

struct MarkedPluginFile {
  std::filesystem::path path;
  std::string marker;
  std::optional<std::string> content;  // none when the executable path is unknown
  std::vector<std::string> events;
};

// Throw `HookInstallError`.
void check_marked_file(const MarkedPluginFile& file);
HookInstallStatus install_marked_file(const MarkedPluginFile& file);
HookInstallStatus remove_marked_file(const MarkedPluginFile& file);
HookInstallStatus marked_file_status(const MarkedPluginFile& file);

}  // namespace vesk::core::agents
