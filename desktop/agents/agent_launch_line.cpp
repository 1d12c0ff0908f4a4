#include "desktop/agents/agent_launch_line.hpp"

#include "core/files/text.hpp"

namespace vesk::desktop::agents {

std::string build_agent_launch_line(core::agents::HarnessId harness, bool skip_permissions,
                                    const std::map<core::agents::HarnessId, std::string>& arguments) {
  std::string line(core::agents::harness_program(harness));
  if (skip_permissions) {
    line += ' ';
    line += core::agents::harness_yolo_flag(harness);
  }
  if (auto own = arguments.find(harness); own != arguments.end()) {
    const std::string_view trimmed = core::files::trim(own->second);
    if (!trimmed.empty()) {
      line += ' ';
      line += trimmed;
    }
  }
  return line;
}

}  // namespace vesk::desktop::agents
