#include "core/agents/hook_command.hpp"

#include <algorithm>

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

std::string shell_quote_arg(std::string_view text, bool windows) {
  const std::string_view safe = windows ? "_./:\\-" : "_@%+=:,./-";
  const bool bare = !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           safe.find(c) != std::string_view::npos;
  });
  if (bare) return std::string(text);
  const char quote = windows ? '"' : '\'';
  std::string out(1, quote);
  for (char c : text) {
    if (c != quote) {
      out += c;
    } else {
      out += windows ? "\\\"" : "'\\''";
    }
  }
  out += quote;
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

std::string relay_hook_command(const std::filesystem::path& executable, std::string_view harness) {
  return hook_command(executable, "--agent-hook", harness);
}

std::string gate_hook_command(const std::filesystem::path& executable, std::string_view harness) {
  return hook_command(executable, "--agent-gate", harness);
}

}  // namespace vesk::core::agents
