// The entries of the new-terminal menu: a plain shell, then one per agent tool in the harness
// table's order, each with the program to type and the flag that skips its permission prompts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/agents/harness.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::agents {

namespace json = core::json;
using core::agents::HarnessId;

enum class PresetKind { Shell, Agent };
VESK_JSON_UNIT_ENUM(PresetKind, .module("vesk_ide_lib::agents::terminal_presets")
                                    .rename(json::Rename::Lower)
                                    .variants(VESK_UNIT(Shell), VESK_UNIT(Agent)))

struct TerminalPreset {
  std::string id;  // "shell" or the harness key
  std::string label;
  std::optional<std::string> command;
  std::optional<std::string> yolo;
  std::optional<HarnessId> harness;
  PresetKind kind = PresetKind::Shell;
  bool operator==(const TerminalPreset&) const = default;
};
VESK_JSON_RECORD(
    TerminalPreset,
    .module("vesk_ide_lib::agents::terminal_presets")
        .fields(
            VESK_FIELD(id), VESK_FIELD(label),
            VESK_FIELD(command).doc(" The program typed into the shell; null for a plain shell."),
            VESK_FIELD(yolo).doc(" The flag that starts the agent without its "
                                 "permission prompts; null when there is none."),
            VESK_FIELD(harness).doc(" The agent this preset starts; null for a plain shell."),
            VESK_FIELD(kind)))

// Five entries, always the same: the shell first.
std::vector<TerminalPreset> terminal_preset_list();

}  // namespace vesk::desktop::agents
