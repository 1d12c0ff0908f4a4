#include "desktop/app/run_modes.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/text.hpp"
#include "desktop/agents/codex_wrapper.hpp"
#include "desktop/app/agent_modes.hpp"
#include "desktop/app/home.hpp"
#include "desktop/app/pty_session_mode.hpp"
#include "desktop/app/startup.hpp"
#include "desktop/bots/registry/cli.hpp"
#include "desktop/bots/registry/tool_list.hpp"
#include "desktop/bots/tools/catalogue.hpp"
#include "desktop/bots/tools/trigger_tools.hpp"
#include "pty_daemon/run_daemon.hpp"

namespace vesk::desktop::app {
namespace {

// A mode's answer: nullopt when the arguments are not its own.
using ModeAnswer = std::optional<int>;

int say(std::string_view text, int code) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  return code;
}

// "--codex-tui" is looked at before the arguments are read as text, so the arguments after it may
// be any bytes and reach Codex unchanged.
ModeAnswer codex_wrapper(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (!core::json::text::valid_utf8(first) || first != "--codex-tui") return std::nullopt;
  return agents::run_codex_tui(std::vector<std::string>(argv + 2, argv + argc));
}

ModeAnswer hook_relay(std::span<const std::string> args) {
  if (args.empty() || (args[0] != "--agent-hook" && args[0] != "--agent-gate")) {
    return std::nullopt;
  }
  return run_agent_hook_mode(args);
}

// The tools of the session's work origin: a bot's chat gets the bot's tools, a trigger's thread
// the trigger tools, any other session the agents' tools.
std::variant<core::json::Value, std::string> tools_of_session(
    const std::optional<std::string>& session) {
  const bots::BotToolCatalogue catalogue{bots::bot_tool_schemas, bots::trigger_tool_schemas};
  return core::json::Value(bots::tools_for_origin(session, catalogue));
}

ModeAnswer tool_transport(std::span<const std::string> args) {
  if (args.empty() || args[0] != "--cli") return std::nullopt;
  return run_tool_cli_mode(args, tools_of_session);
}

ModeAnswer bot_command_line(std::span<const std::string> args) { return bots::bot_cli(args); }

ModeAnswer terminal_daemon(std::span<const std::string> args) {
  if (args.empty() || args[0] != "--pty-daemon") return std::nullopt;
  if (args.size() < 2) return say("usage: --pty-daemon <folder>\n", 2);
  // The daemon's session and client threads may still run when it returns: the process ends at
  // once, without unwinding them. Arguments after the folder are ignored.
  const int code = pty_daemon::run_daemon(std::filesystem::path(args[1]));
  std::fflush(nullptr);
  std::_Exit(code);
}

ModeAnswer one_session(std::span<const std::string> args, const std::filesystem::path& home) {
  if (args.empty() || args[0] != "--pty-session") return std::nullopt;
  return run_pty_session_mode(args.subspan(1), home);
}

}  // namespace

int run(int argc, char** argv) {
  if (auto code = codex_wrapper(argc, argv)) return *code;

  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!core::json::text::valid_utf8(arg)) {
      return say("vesk: argument " + std::to_string(i) +
                     " is not valid UTF-8; pass every argument as UTF-8 text.\n",
                 kFatalExitCode);
    }
    if (i > 0) args.emplace_back(arg);
  }

  for (auto mode : {hook_relay, tool_transport, bot_command_line, terminal_daemon}) {
    if (auto code = mode(args)) return *code;
  }
  // The one-session mode needs the home directory; without a user home folder it is not offered.
  if (const auto home = user_home_folder()) {
    if (auto code = one_session(args, home_dir_from_env(*home))) return *code;
  }
  return start_desktop(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}

}  // namespace vesk::desktop::app
