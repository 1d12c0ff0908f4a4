#include "desktop/remote/ssh_command.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/agents/program_lookup.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/json/uuid.hpp"
#include "core/text/utf8.hpp"
#include "desktop/remote/ssh_failure.hpp"

namespace vesk::desktop::remote {
namespace {

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  for (auto listed_name : names) {
    if (listed_name == name) return true;
  }
  return false;
}

// The first line of the error output that holds more than white space, with its control
// characters left out and cut to 300 characters.
std::string first_meaningful_line(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool blank = true;
    size_t pos = 0;
    while (pos < line.size()) {
      auto c = core::text::next_code_point(line, pos);
      if (!c || !core::text::is_whitespace(*c)) {
        blank = false;
        break;
      }
    }
    if (!blank) {
      std::string kept;
      size_t count = 0;
      pos = 0;
      while (pos < line.size() && count < 300) {
        const size_t from = pos;
        auto c = core::text::next_code_point(line, pos);
        if (c && core::text::is_control(*c)) continue;
        kept.append(line.substr(from, pos - from));
        ++count;
      }
      return kept;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return {};
}

}  // namespace

bool is_valid_ssh_alias(std::string_view alias) {
  if (alias.empty() || alias.size() > 253 || !ascii_alnum(alias.front())) return false;
  for (char c : alias) {
    if (!ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

std::string shell_quote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\"'\"'";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

core::git::ChildCommand ssh_command(std::string_view alias) {
  if (!is_valid_ssh_alias(alias)) throw SshFailure(std::string(kAliasSentence));
  core::git::ChildCommand child;
  // Only absolute PATH folders count: a relative entry would depend on the current folder.
  auto found = core::agents::program_in_absolute_path_folders("ssh");
  child.program = found ? found->native() : "ssh";

  core::git::EnvironmentBlock env;
  for (auto name : kPlainEnvironment) {
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) env.set(key, value);
  }
  // The program-wide child edits, for the listed names only.
  const auto& edits = core::git::child_environment();
  for (const auto& name : edits.removals) {
    if (listed(kPlainEnvironment, name)) env.unset(name);
  }
  for (const auto& [name, value] : edits.settings) {
    if (listed(kPlainEnvironment, name)) env.set(name, value);
  }
  env.set("SSH_ASKPASS_REQUIRE", "never");
  child.env = std::move(env);
  child.own_session = true;
  for (auto option : kBaseOptions) {
    child.args.emplace_back("-o");
    child.args.emplace_back(option);
  }
  return child;
}

void append_args(core::git::ChildCommand& child, const std::vector<std::string>& args) {
  child.args.insert(child.args.end(), args.begin(), args.end());
}

std::vector<std::string> connection_check_tail(std::string_view alias) {
  return {"-o", "ClearAllForwardings=yes", "--", std::string(alias), "true"};
}

std::vector<std::string> server_tail(std::string_view alias, std::string remote_command) {
  return {
      "-T", "-o", "ClearAllForwardings=yes", "--", std::string(alias), std::move(remote_command)};
}

std::vector<std::string> setup_tail(std::string_view alias, std::string remote_command) {
  return {"-o", "ClearAllForwardings=yes", "-T",
          "--", std::string(alias),        std::move(remote_command)};
}

std::vector<std::string> interactive_tail(std::string_view alias, std::string remote_command) {
  return {"-o",
          "ClearAllForwardings=yes",
          "-tt",
          "-e",
          "none",
          "--",
          std::string(alias),
          std::move(remote_command)};
}

std::pair<std::string, std::vector<std::string>> console_command(std::string_view alias,
                                                                 std::string_view host_id) {
  core::json::Uuid id;
  std::string failure;
  if (!core::json::Uuid::parse(host_id, id, failure)) throw SshFailure("Invalid SSH host");
  auto child = ssh_command(alias);
  append_args(child, interactive_tail(alias, std::string(kConsoleRemoteCommand)));
  return {child.program, child.args};
}

void apply_console_environment(core::git::EnvironmentBlock& block) {
  core::git::apply_child_environment(block);
  core::git::EnvironmentBlock kept;
  for (auto name : kTerminalEnvironment) {
    const std::string key(name);
    if (auto value = block.get(key)) kept.set(key, *value);
  }
  kept.set("SSH_ASKPASS_REQUIRE", "never");
  kept.set("TERM", "xterm-256color");
  block = std::move(kept);
}

std::optional<std::string> check_ssh_connection(std::string_view alias) {
  auto child = ssh_command(alias);
  append_args(child, connection_check_tail(alias));
  // Only the first 4 KiB of the error output are examined; the rest is read and dropped.
  child.err_keep = 4096;
  core::git::ChildOutcome outcome;
  try {
    outcome = core::git::run_child(child, std::chrono::seconds(12));
  } catch (const core::git::ChildStartError& e) {
    if (e.code().value() == ENOENT) {
      return "OpenSSH client was not found. Install OpenSSH and make ssh available on PATH";
    }
    return "Could not start OpenSSH: " + e.code().message();
  } catch (const std::system_error& e) {
    // Started, but its end could not be watched.
    return "Could not check the SSH connection: " + e.code().message();
  }
  if (outcome.timed_out) return "SSH connection check timed out";
  if (outcome.exit_code == 0) return std::nullopt;
  return describe_ssh_failure(core::fs::to_lossy_utf8(outcome.err),
                              exit_status_text(outcome.exit_code));
}

std::string exit_status_text(int code) {
  const auto bits = static_cast<uint32_t>(code);
  if (bits >= 0x80000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", bits);
    return std::string("exit code: ") + hex;
  }
  return "exit code: " + std::to_string(code);
}

std::string describe_ssh_failure(std::string_view error_output, std::string_view status_text) {
  if (error_output.find("REMOTE HOST IDENTIFICATION HAS CHANGED") != std::string_view::npos) {
    return "The SSH host key changed. Verify its fingerprint outside Vesk before reconnecting";
  }
  if (error_output.find("Host key verification failed") != std::string_view::npos) {
    return "The SSH host key isn't trusted. Verify its fingerprint and connect once in your "
           "terminal before testing here";
  }
  if (error_output.find("Permission denied") != std::string_view::npos) {
    return "SSH authentication failed. Check that the host has your public key and your SSH key "
           "or agent is ready";
  }
  const std::string line = first_meaningful_line(error_output);
  if (!line.empty()) return "SSH connection check failed: " + line;
  return "SSH connection check failed (" + std::string(status_text) + ")";
}

}  // namespace vesk::desktop::remote
