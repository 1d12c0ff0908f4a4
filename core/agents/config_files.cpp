#include "core/agents/config_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/files/files_error.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/fs/write_all.hpp"

namespace vesk::core::agents {


ConfigWriteError::ConfigWriteError(std::string path, std::string os_error)
    : std::runtime_error("could not write " + path + ": " + os_error),
      path_(std::move(path)),
      os_error_(std::move(os_error)) {}

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, int err) {
  throw ConfigWriteError(fs::to_lossy_utf8(path.native()), files::os_error_text(err));
}

// The temporary path: the extension gains ".tmp", or "tmp" becomes the extension.
std::filesystem::path temporary_path(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  if (path.has_extension()) {
    temp.replace_extension(path.extension().native() + ".tmp");
  } else {
    temp.replace_extension("tmp");
  }
  return temp;
}

}  // namespace

void replace_config_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) fail(path, ec.value());
  }
  const std::filesystem::path temp = temporary_path(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail(path, errno);
  if (const int err = fs::write_all(fd, bytes); err != 0) {
    ::close(fd);
    fail(path, err);
  }
  if (::close(fd) != 0) fail(path, errno);
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(path, errno);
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
