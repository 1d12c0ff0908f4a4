#include "desktop/terminal/shell_command.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vesk::desktop::terminal {

ShellCommand default_shell_program() {
  if (const char* shell = std::getenv("SHELL"); shell != nullptr && *shell != '\0') {
    return {shell, {}};
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_shell != nullptr && *found->pw_shell != '\0') {
    return {found->pw_shell, {}};
  }
  return {"/bin/sh", {}};
}

ShellCommand shell_program(const std::optional<std::string>& configured) {
  if (configured && !configured->empty()) return {*configured, {}};
  return default_shell_program();
}

std::string program_display_name(const std::string& program) {
  const std::filesystem::path path(program);
  if (!path.has_filename()) return program;
  return path.stem().string();
}

}  // namespace vesk::desktop::terminal
