#include "desktop/agents/terminal_presets.hpp"

namespace vesk::desktop::agents {

std::vector<TerminalPreset> terminal_preset_list() {
  std::vector<TerminalPreset> presets{{.id = "shell", .label = "Shell", .kind = PresetKind::Shell}};
  for (HarnessId harness : core::agents::kAllHarnesses) {
    presets.push_back({.id = std::string(core::agents::harness_key(harness)),
                       .label = std::string(core::agents::harness_label(harness)),
                       .command = std::string(core::agents::harness_program(harness)),
                       .yolo = std::string(core::agents::harness_yolo_flag(harness)),
                       .harness = harness,
                       .kind = PresetKind::Agent});
  }
  return presets;
}

}  // namespace vesk::desktop::agents
