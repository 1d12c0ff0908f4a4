#include "desktop/agents/agent_commands.hpp"

#include "desktop/agents/agent_launch_line.hpp"
#include "desktop/agents/terminal_presets.hpp"
#include "desktop/config/config_store.hpp"

namespace vesk::desktop::agents {

void register_agent_commands(ipc::CommandTable& table) {
  table.add("agent_presets", {},
            " The presets a new terminal offers: the shell, then each agent Vesk supports.",
            [] { return terminal_preset_list(); });
  table.add("agent_launch_line", {"store", "harness"},
            " The line a terminal types to start the agent, with the settings' launch mode and "
            "arguments.",
            [](ipc::State<config::ConfigStore> store, core::agents::HarnessId harness) {
              const config::AgentsConfig agents = store->current_config().agents;
              return build_agent_launch_line(harness, agents.launch_mode == config::LaunchMode::Yolo,
                                             agents.launch_arguments);
            });
}

}  // namespace vesk::desktop::agents
