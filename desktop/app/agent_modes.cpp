#include "desktop/app/agent_modes.hpp"

#include "core/agents/hook_relay.hpp"
#include "core/agents/tool_definitions.hpp"
#include "core/agents/tool_transport.hpp"
#include "pty_daemon/client.hpp"

namespace vesk::desktop::app {
namespace {

// Leaves the event with the terminal daemon and waits at most a second for its `ok`.
void send_event_to_daemon(const std::filesystem::path& folder, const std::string& session,
                          const std::string& harness, const std::string& payload_text) {
  pty_daemon::deliver_hook_to_daemon(folder, session, harness, payload_text);
}

// The browser tools and the team tools: what every session that is no bot's may call.
std::variant<core::json::Value, std::string> list_tools(const std::optional<std::string>&) {
  return core::json::Value(core::agents::all_tool_definitions());
}

}  // namespace

int run_agent_hook_mode(std::span<const std::string> args) {
  return core::agents::run_hook_relay(args, send_event_to_daemon);
}

int run_tool_cli_mode(std::span<const std::string> args) {
  return run_tool_cli_mode(args, list_tools);
}

int run_tool_cli_mode(std::span<const std::string> args,
                      const core::agents::ToolListSource& list_tools) {
  return core::agents::run_tool_cli(args, core::agents::tool_images_folder(), list_tools);
}

}  // namespace vesk::desktop::app
