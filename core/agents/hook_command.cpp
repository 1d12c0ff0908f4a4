#include "core/agents/hook_command.hpp"

#include "core/fs/lossy_utf8.hpp"

namespace vesk::core::agents {

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string hook_command(const std::filesystem::path& executable, std::string_view mode_flag,
                         std::string_view argument) {
  std::string out = shell_quote(fs::to_lossy_utf8(executable.native()));
  out += ' ';
  out += mode_flag;
  out += ' ';
  out += argument;
  return out;
}

std::string gate_hook_command(const std::filesystem::path& executable, std::string_view harness) {
  return hook_command(executable, "--agent-gate", harness);
}

}  // namespace vesk::core::agents
