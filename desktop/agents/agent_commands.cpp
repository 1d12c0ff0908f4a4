#include "desktop/agents/agent_commands.hpp"

#include "desktop/agents/terminal_presets.hpp"

namespace vesk::desktop::agents {

void register_agent_commands(ipc::CommandTable& table) {
  table.add("agent_presets", {}, " The entries of the new-terminal menu.",
            [] { return terminal_preset_list(); });
}

}  // namespace vesk::desktop::agents
