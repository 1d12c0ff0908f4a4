#include "core/agents/marked_plugin_file.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/files/files_error.hpp"

namespace vesk::core::agents {

void check_marked_file(const MarkedPluginFile& file) {
  if (!file.content) throw HookInstallError::missing_executable();
  const auto text = read_optional_config(file.path);
  if (text && !text->starts_with(file.marker)) throw HookInstallError::unreadable_config(file.path);
}

HookInstallStatus install_marked_file(const MarkedPluginFile& file) {
  check_marked_file(file);
  write_config(file.path, *file.content);
  return marked_file_status(file);
}

HookInstallStatus remove_marked_file(const MarkedPluginFile& file) {
  const auto text = read_optional_config(file.path);
  if (text && text->starts_with(file.marker) && ::unlink(file.path.c_str()) != 0 && errno != ENOENT) {
    throw HookInstallError::update_failed(file.path, files::os_error_text(errno));
  }
  return marked_file_status(file);
}

HookInstallStatus marked_file_status(const MarkedPluginFile& file) {
  HookInstallStatus status;
  status.config_path = path_text(file.path);
  status.events = file.events;
  if (!file.content) {
    status.state = HookInstallState::Error;
    status.detail = HookInstallError::missing_executable().what();
    return status;
  }
  std::optional<std::string> text;
  try {
    text = read_optional_config(file.path);
  } catch (const HookInstallError& e) {
    status.state = HookInstallState::Error;
    status.detail = e.what();
    return status;
  }
  if (!text) {
    status.state = HookInstallState::NotInstalled;
  } else if (*text == *file.content) {
    status.state = HookInstallState::Installed;
  } else if (text->starts_with(file.marker)) {
    status.state = HookInstallState::Partial;
    status.detail = "The plugin points at another Vesk build; update the connection to fix it.";
  } else {
    status.state = HookInstallState::Error;
    status.detail = HookInstallError::unreadable_config(file.path).what();
  }
  return status;
}

}  // namespace vesk::core::agents
