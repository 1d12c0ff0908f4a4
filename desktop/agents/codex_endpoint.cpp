#include "desktop/agents/codex_endpoint.hpp"

#include <array>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/agents/hook_command.hpp"
#include "core/files/text.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/json/uuid.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::agents {
namespace {

// Subcommands of codex that do not open its interactive interface.
constexpr std::array<std::string_view, 27> kNonInteractive = {"a",
                                                              "e",
                                                              "mcp",
                                                              "exec",
                                                              "help",
                                                              "login",
                                                              "apply",
                                                              "debug",
                                                              "queue",
                                                              "cloud",
                                                              "review",
                                                              "logout",
                                                              "plugin",
                                                              "agents",
                                                              "delete",
                                                              "doctor",
                                                              "update",
                                                              "archive",
                                                              "sandbox",
                                                              "features",
                                                              "unarchive",
                                                              "app-server",
                                                              "completion",
                                                              "exec-server",
                                                              "migrate-nfs-db",
                                                              "remote-control",
                                                              "migrate-rollouts"};

constexpr std::array<std::string_view, 6> kRefusedFlags = {
    "-h", "-V", "--help", "--version", "--remote", "--remote-auth-token-env"};

// The pieces of `text` between runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const size_t at = pos;
    const auto c = core::text::next_code_point(text, pos);
    const bool space = c && core::text::is_whitespace(*c);
    if (!space && start == std::string_view::npos) start = at;
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

bool starts_with_whitespace(std::string_view text) {
  size_t pos = 0;
  const auto c = core::text::next_code_point(text, pos);
  return c && core::text::is_whitespace(*c);
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<std::string> codex_tui_launch_line(std::string_view command,
                                                 const std::filesystem::path& executable) {
  if (!command.starts_with("codex")) return std::nullopt;
  const std::string_view rest = command.substr(5);
  if (!rest.empty() && !starts_with_whitespace(rest)) return std::nullopt;
  const std::vector<std::string_view> words = split_words(rest);
  if (!words.empty()) {
    for (std::string_view sub : kNonInteractive) {
      if (words.front() == sub) return std::nullopt;
    }
  }
  for (std::string_view word : words) {
    for (std::string_view flag : kRefusedFlags) {
      if (word == flag) return std::nullopt;
    }
    if (word.starts_with("--remote=") || word.starts_with("--remote-auth-token-env=")) {
      return std::nullopt;
    }
  }
  const std::string& path = executable.native();
  if (!core::fs::is_valid_utf8(path) || core::files::has_control_character(path)) {
    return std::nullopt;
  }
  return core::agents::shell_quote_arg(path, false) + " --codex-tui" + std::string(rest);
}

std::optional<std::filesystem::path> codex_endpoint_path(const std::filesystem::path& folder,
                                                         std::string_view session_id) {
  json::Uuid uuid;
  std::string failure;
  if (!json::Uuid::parse(session_id, uuid, failure)) return std::nullopt;
  return folder / (uuid.to_string() + ".json");
}

std::optional<uint16_t> parse_app_server_listen_line(std::string_view line) {
  constexpr std::string_view kPrefix = "listening on: ws://127.0.0.1:";
  std::string_view text = core::text::trim(line);
  if (!text.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = text.substr(kPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint16_t port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size() || port == 0) return std::nullopt;
  return port;
}

std::optional<Endpoint> read_codex_endpoint(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  Endpoint endpoint;
  try {
    endpoint = json::from_str<Endpoint>(text.str());
  } catch (const json::Error&) {
    return std::nullopt;
  }
  if (endpoint.port == 0 || endpoint.token.size() != 64) return std::nullopt;
  for (char c : endpoint.token) {
    if (!is_hex(c)) return std::nullopt;
  }
  return endpoint;
}

void remove_stale_codex_files(const std::filesystem::path& folder,
                              const std::set<std::string>& live_session_ids) {
  std::set<std::filesystem::path> kept;
  for (const std::string& id : live_session_ids) {
    if (auto path = codex_endpoint_path(folder, id)) kept.insert(path->filename());
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (kept.contains(entry.path().filename()) || entry.is_directory(error)) continue;
    std::filesystem::remove(entry.path(), error);
  }
}

bool codex_endpoint_ready(const std::filesystem::path& path) {
  return read_codex_endpoint(path).has_value();
}

}  // namespace vesk::desktop::agents
