// The agent catalog: for each agent tool, in the harness table's order, whether its program is on
// this computer's PATH and how completely the program's hooks are installed for it.
#pragma once

#include <vector>

#include "core/agents/harness.hpp"
#include "core/agents/hook_install_status.hpp"
#include "core/agents/hook_installer.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::agents {

struct AgentEntry {
  core::agents::HarnessId harness = core::agents::HarnessId::Claude;
  bool found = false;
  core::agents::HookInstallStatus hooks;
  bool operator==(const AgentEntry&) const = default;
};
VESK_JSON_RECORD(AgentEntry,
    .module("vesk_ide_lib::agents::agent_catalog")
    .fields(VESK_FIELD(harness),
            VESK_FIELD(found).doc(" The CLI is on this computer's PATH."),
            VESK_FIELD(hooks).doc(" Vesk's hooks for the agent. Installed means the agent is on: "
                                  "Vesk follows its sessions and\n offers it in the new-terminal "
                                  "menu.")))

// Four entries, claude, codex, opencode, omp. Reads files and asks Claude Code and Codex for their
// versions, so it belongs on the blocking pool; it never fails (problems show in `hooks`).
std::vector<AgentEntry> agent_catalog_entries(const core::agents::HookTargets& targets);

}  // namespace vesk::desktop::agents
