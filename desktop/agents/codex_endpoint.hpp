// How a Codex session's app server is found: the rewrite of a terminal's `codex` command into the
// program's own `--codex-tui` wrapper, the endpoint file the wrapper publishes ({"port", "token"}
// in the Codex endpoint folder, named by the session id), and the app server's listening line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::desktop::agents {

namespace json = core::json;

// The endpoint file's content. Valid when the port is not 0 and the token is 64 hex digits.
struct Endpoint {
  uint16_t port = 0;
  std::string token;
  bool operator==(const Endpoint&) const = default;
};
VESK_JSON_RECORD(Endpoint, .module("vesk_ide_lib::agents::codex_app_server").object_only()
                               .fields(VESK_FIELD(port), VESK_FIELD(token)))

// The folder and executable a Codex session needs; set once at start-up.
struct CodexTitles {
  std::filesystem::path endpoint_folder;  // <home>/codex-endpoints, 0700
  std::filesystem::path executable;       // the program's own executable
};

// The command that runs `command` through the wrapper: the quoted executable, " --codex-tui",
// then the rest of the command after "codex" unchanged. None when the command does not start the
// interactive Codex (a subcommand such as exec or login, a help or version flag, --remote...) or
// the executable path cannot be typed safely.
std::optional<std::string> codex_tui_launch_line(std::string_view command,
                                                 const std::filesystem::path& executable);

// `folder`/<session id as lower-case hyphenated UUID>.json; none when the id is no UUID.
std::optional<std::filesystem::path> codex_endpoint_path(const std::filesystem::path& folder,
                                                         std::string_view session_id);

// The port of the app server's line "listening on: ws://127.0.0.1:PORT" (trimmed; PORT 1..65535,
// an optional leading "+").
std::optional<uint16_t> parse_app_server_listen_line(std::string_view line);

// Removes from the endpoint folder every file but the endpoint files of `live_session_ids`:
// what wrappers ended by a signal left behind (endpoints, token files).
void remove_stale_codex_files(const std::filesystem::path& folder,
                              const std::set<std::string>& live_session_ids);

// The valid endpoint in `path`; none when it is missing, unreadable or invalid.
std::optional<Endpoint> read_codex_endpoint(const std::filesystem::path& path);
bool codex_endpoint_ready(const std::filesystem::path& path);

}  // namespace vesk::desktop::agents
