#include "desktop/agents/agent_launch_line.hpp"

#include "core/text/trim.hpp"

namespace vesk::desktop::agents {

using core::agent_forms::AgentEffort;
using core::agent_forms::effort_name;

std::string build_agent_launch_line(core::agents::HarnessId harness, bool skip_permissions,
                                    const std::map<core::agents::HarnessId, std::string>& arguments,
                                    std::optional<AgentEffort> effort) {
  std::string line(core::agents::harness_program(harness));
  if (skip_permissions) {
    line += ' ';
    line += core::agents::harness_yolo_flag(harness);
  }
  // Claude Code and Codex take an effort; Codex knows no level above xhigh.
  if (effort && harness == core::agents::HarnessId::Claude) {
    line += " --effort ";
    line += effort_name(*effort);
  } else if (effort && harness == core::agents::HarnessId::Codex) {
    line += " -c model_reasoning_effort=";
    line += effort_name(*effort == AgentEffort::Max ? AgentEffort::Xhigh : *effort);
  }
  if (auto own = arguments.find(harness); own != arguments.end()) {
    const std::string_view trimmed = core::text::trim(own->second);
    if (!trimmed.empty()) {
      line += ' ';
      line += trimmed;
    }
  }
  return line;
}

}  // namespace vesk::desktop::agents
