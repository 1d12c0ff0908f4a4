#include "server/relay_modes.hpp"

#include <unistd.h>

#include <cstdlib>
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

std::filesystem::path cli_images_folder() {
  const char* temporary = std::getenv("TMPDIR");
  if (temporary != nullptr && *temporary != '\0') {
    return std::filesystem::path(temporary) / "vesk-images";
  }
  // /tmp is every user's: a name of this user's own, so another user's folder cannot take it.
  return std::filesystem::path("/tmp") / ("vesk-images-" + std::to_string(::getuid()));
}

int run_relay_mode(std::span<const std::string> args) {
  if (args[0] == "--cli") {
    return agents::run_tool_cli(args, cli_images_folder(), list_tools,
                                agents::hub_endpoint_from_env);
  }
  return agents::run_hook_relay(args, return_hook_to_daemon, agents::hub_endpoint_from_env);
}

}  // namespace vesk::server
