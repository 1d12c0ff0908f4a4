#include "desktop/agents/agent_catalog.hpp"

#include "core/agents/program_lookup.hpp"

namespace vesk::desktop::agents {

std::vector<AgentEntry> agent_catalog_entries(const core::agents::HookTargets& targets) {
  std::vector<AgentEntry> entries;
  entries.reserve(core::agents::kAllHarnesses.size());
  for (const auto harness : core::agents::kAllHarnesses) {
    // Found and hooks are independent: hooks may stay installed for a tool that was uninstalled.
    entries.push_back({harness, core::agents::program_on_path(core::agents::harness_program(harness)),
                       core::agents::harness_hook_status(targets, harness)});
  }
  return entries;
}

}  // namespace vesk::desktop::agents
