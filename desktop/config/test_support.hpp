// Shared pieces of the settings tests: the shared temporary folder, whole-file reads and
// writes, and settings built from the defaults.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "desktop/config/validation.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::config::testing {

using vesk::testing::TempDir;

// The whole file; a file that is not there (yet) reads as empty.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file whole, as an editor that saves through a rename does, so that a watcher never
// sees it half written.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path temporary = path.native() + ".test-tmp";
  std::ofstream(temporary, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::rename(temporary, path);
}

// The default settings as JSON with some settings replaced, by dotted key.
inline json::Value defaults_with(
    std::initializer_list<std::pair<std::string_view, json::Value>> changes) {
  json::Value value = defaults_json();
  for (const auto& [key, setting] : changes) set_setting_value(value, key, setting);
  return value;
}

// The default settings with some settings replaced.
inline AppConfig config_with(
    std::initializer_list<std::pair<std::string_view, json::Value>> changes) {
  return json::from_value<AppConfig>(defaults_with(changes));
}

}  // namespace vesk::desktop::config::testing
