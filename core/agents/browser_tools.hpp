// The twelve browser tools that agents use to read and drive the page in the program's browser:
// their kinds, definitions and argument schemas. Carrying them out is the browser's work.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/json/value.hpp"

namespace vesk::core::agents {

// The index orders the tool list.
enum class BrowserToolKind {
  Snapshot,
  Navigate,
  History,
  Click,
  Type,
  PressKey,
  Scroll,
  Wait,
  Screenshot,
  SelectOption,
  Console,
  Network,
};

inline constexpr std::array<BrowserToolKind, 12> kBrowserToolKinds = {
    BrowserToolKind::Snapshot,     BrowserToolKind::Navigate, BrowserToolKind::History,
    BrowserToolKind::Click,        BrowserToolKind::Type,     BrowserToolKind::PressKey,
    BrowserToolKind::Scroll,       BrowserToolKind::Wait,     BrowserToolKind::Screenshot,
    BrowserToolKind::SelectOption, BrowserToolKind::Console,  BrowserToolKind::Network,
};

// The tool's name, e.g. "browser_press_key".
std::string_view browser_tool_name(BrowserToolKind kind);

// False for the four tools that change the page (click, type, press_key, select_option).
bool browser_tool_is_read_only(BrowserToolKind kind);

// The kind whose name equals `name` exactly (byte for byte: no case folding, trimming or prefix).
std::optional<BrowserToolKind> browser_tool_kind_from_name(std::string_view name);

json::Value browser_tool_input_schema(BrowserToolKind kind);

// `name`, `description`, `inputSchema`, `annotations` (`readOnlyHint`, then `openWorldHint` true).
json::Value browser_tool_definition(BrowserToolKind kind);

// The twelve definitions in index order.
json::Array browser_tool_list();

}  // namespace vesk::core::agents
