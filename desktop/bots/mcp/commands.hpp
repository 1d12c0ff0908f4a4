// The front end's MCP probe of one configured server of a bot (`bots_mcp_probe`), served to the
// main window only.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

namespace mcp_probe {
struct Connected {
  std::vector<std::string> tools;
  bool operator==(const Connected&) const = default;
};
struct Failed {
  std::string message;
  bool operator==(const Failed&) const = default;
};
}  // namespace mcp_probe

struct BotMcpProbe : std::variant<mcp_probe::Connected, mcp_probe::Failed> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(BotMcpProbe, .module("vesk_ide_lib::bots::bots_commands")
    .doc(" What a probe of one MCP server found: its tool names, or why it could not list them.")
    .tag("status")
    .variants(VESK_STRUCT_ALT(mcp_probe::Connected, VESK_ALT_FIELD(mcp_probe::Connected, tools)),
              VESK_STRUCT_ALT(mcp_probe::Failed, VESK_ALT_FIELD(mcp_probe::Failed, message))))
// clang-format on

// The MCP and approval commands serve the main window only; others are refused with changeRefused.
void require_mcp_window(const ipc::Window& window);

void register_mcp_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
