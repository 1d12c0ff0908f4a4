// Shared pieces of the settings tests: a temporary folder and whole-file reads and writes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "desktop/config/validation.hpp"

namespace vesk::desktop::config::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-config-XXXXXX").native();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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
