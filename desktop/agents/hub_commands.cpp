#include "desktop/agents/hub_commands.hpp"

#include "core/agents/hub_file.hpp"
#include "desktop/agents/hook_hub_listener.hpp"

namespace vesk::desktop::agents {

using ipc::State;

void register_hub_commands(ipc::CommandTable& table) {
  table.add("hub_status", {"hub"},
            " Whether the hub listens for hooks and CLI tools, and why not when it does not.",
            [](State<core::agents::Hub> hub) { return core::agents::hub_status_of(*hub); });
}

void start_hub(ipc::AppHandle& app, const std::filesystem::path& home) {
  StartedHub started = start_hook_hub();
  try {
    core::agents::publish_hub_file(*started.hub, home / core::agents::kHubFileName);
  } catch (const core::agents::HubFileError&) {
    // Sessions then get an empty VESK_HUB_FILE and find the hub by its port and token.
  }
  app.states().manage(started.hub);
  if (started.listener) app.states().manage(started.listener);
}

}  // namespace vesk::desktop::agents
