#include "core/agents/config_files.hpp"

#include <system_error>

#include "core/files/files_error.hpp"
#include "core/fs/atomic_write.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/fs/private_folder.hpp"

namespace vesk::core::agents {

ConfigWriteError::ConfigWriteError(std::string path, std::string os_error)
    : std::runtime_error("could not write " + path + ": " + os_error),
      path_(std::move(path)),
      os_error_(std::move(os_error)) {}

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, int err) {
  throw ConfigWriteError(fs::to_lossy_utf8(path.native()), files::os_error_text(err));
}

}  // namespace

void replace_config_file(const std::filesystem::path& path, std::string_view bytes) {
  try {
    if (path.has_parent_path()) fs::create_private_folders(path.parent_path());
    fs::write_file_atomically(path, bytes, 0600);
  } catch (const std::system_error& e) {
    fail(path, e.code().value());
  }
}

void remove_cli_permission_entries(json::Object& object) {
  static constexpr std::string_view kSuffix = " --cli *";
  std::vector<std::string> doomed;
  for (const auto& [key, value] : object) {
    if (std::string_view(key).ends_with(kSuffix)) doomed.push_back(key);
  }
  for (const auto& key : doomed) object.erase(key);
}

std::string tool_parameter_line(std::string_view name, const json::Value& schema, bool required) {
  std::string type = "any";
  if (schema.is_object()) {
    const json::Value* found = schema.as_object().find("type");
    if (found != nullptr && found->is_string()) type = found->as_string();
  }
  return std::string(name) + " (" + type + ", " + (required ? "required" : "optional") + ")";
}

}  // namespace vesk::core::agents
