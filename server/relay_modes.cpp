#include "server/relay_modes.hpp"

#include <string>

#include "core/agents/hook_relay.hpp"
#include "core/agents/tool_definitions.hpp"
#include "core/agents/tool_transport.hpp"
#include "pty_daemon/client.hpp"

namespace vesk::server {
namespace agents = core::agents;

namespace {

void return_hook_to_daemon(const std::filesystem::path& folder, const std::string& session,
                           const std::string& harness, const std::string& payload_text) {
  pty_daemon::deliver_hook_to_daemon(folder, session, harness, payload_text);
}

// Agents on the host see the same tools as on the desktop.
std::variant<core::json::Value, std::string> list_tools(const std::optional<std::string>&) {
  return core::json::Value(agents::all_tool_definitions());
}

}  // namespace

int run_relay_mode(std::span<const std::string> args) {
  if (args[0] == "--cli") {
    return agents::run_tool_cli(args, agents::tool_images_folder(), list_tools,
                                agents::hub_endpoint_from_env);
  }
  return agents::run_hook_relay(args, return_hook_to_daemon, agents::hub_endpoint_from_env);
}

}  // namespace vesk::server
