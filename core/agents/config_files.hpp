// Helpers for editing configuration files that belong to the agent tools.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::core::agents {

// Replacing a configuration file failed; the message names the target, never the temporary file.
class ConfigWriteError : public std::runtime_error {
 public:
  ConfigWriteError(std::string path, std::string os_error);
  const std::string& path() const { return path_; }
  const std::string& os_error() const { return os_error_; }

 private:
  std::string path_;
  std::string os_error_;
};

// The one writer of files in the agent tools' folders: writes `bytes` to a unique temporary file
// beside `path` and renames it over `path`. An existing file keeps its mode; a new one is 0600,
// and the folders created for it are 0700 (the agents' folders may be open to others).
void replace_config_file(const std::filesystem::path& path, std::string_view bytes);

// Removes, in place and keeping the order of the rest, every entry whose key ends with " --cli *".
void remove_cli_permission_entries(json::Object& object);

// "name (type, required)" or "name (any, optional)": one line of a tool's parameter list.
std::string tool_parameter_line(std::string_view name, const json::Value& schema, bool required);

}  // namespace vesk::core::agents
