// What vesk-server pushes to the desktop unasked: agent hooks and tool calls, worktree watch
// results, terminal replay, output, exit and failures, and tunnel data, end and failures.
// Adjacently tagged: {"event":"terminalOutput","data":{"session":…,"seq":7,"data":"…"}}; the one
// unit event, tunnelClosed, is written without "data". Contents are objects only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/uuid.hpp"
#include "rpc/hook_report.hpp"
#include "rpc/variant_members.hpp"

namespace vesk::rpc {

namespace event {

struct AgentHook {
  std::string session;  // the host terminal session the hook arose in
  HookReport report;
  bool operator==(const AgentHook&) const = default;
};

// A tool call of the agent in `session`; the desktop answers with an agentToolReply of this id.
struct AgentTool {
  std::string session;
  core::json::Uuid id;
  std::string tool;
  core::json::Value arguments;  // required: null is a value
  bool operator==(const AgentTool&) const = default;
};

struct WatchChanged {
  std::vector<std::string> directories;
  bool everything = false;
  bool git = false;
  bool operator==(const WatchChanged&) const = default;
};

struct WatchError {
  std::string message;
  bool operator==(const WatchError&) const = default;
};

// The session's replay; the next output piece carries last_seq + 1.
struct TerminalSnapshot {
  std::string session;
  std::string data;
  uint32_t last_seq = 0;
  std::optional<uint32_t> pid;
  bool operator==(const TerminalSnapshot&) const = default;
};

struct TerminalOutput {
  std::string session;
  uint32_t seq = 0;
  std::string data;
  bool operator==(const TerminalOutput&) const = default;
};

struct TerminalExit {
  std::string session;
  std::optional<int32_t> code;
  bool operator==(const TerminalExit&) const = default;
};

struct TerminalError {
  std::string session;
  std::string message;
  bool operator==(const TerminalError&) const = default;
};

struct TunnelData {
  std::vector<uint8_t> data;  // one JSON integer per byte
  bool operator==(const TunnelData&) const = default;
};

struct TunnelClosed {
  bool operator==(const TunnelClosed&) const = default;
};

struct TunnelError {
  std::string message;
  bool operator==(const TunnelError&) const = default;
};

}  // namespace event

struct ServerEvent
    : std::variant<event::AgentHook, event::AgentTool, event::WatchChanged, event::WatchError,
                   event::TerminalSnapshot, event::TerminalOutput, event::TerminalExit,
                   event::TerminalError, event::TunnelData, event::TunnelClosed,
                   event::TunnelError> {
  using variant::variant;
  VESK_RPC_VARIANT_MEMBERS(ServerEvent);
};

VESK_JSON_ENUM(ServerEvent,
    .module("vesk_server::rpc")
    .tag("event")
    .content("data")
    .object_contents()
    .variants(
        VESK_STRUCT_ALT(event::AgentHook, VESK_FIELD(session), VESK_FIELD(report)),
        VESK_STRUCT_ALT(event::AgentTool, VESK_FIELD(session), VESK_FIELD(id), VESK_FIELD(tool),
                        VESK_FIELD(arguments)),
        VESK_STRUCT_ALT(event::WatchChanged, VESK_FIELD(directories), VESK_FIELD(everything),
                        VESK_FIELD(git)),
        VESK_STRUCT_ALT(event::WatchError, VESK_FIELD(message)),
        VESK_STRUCT_ALT(event::TerminalSnapshot, VESK_FIELD(session), VESK_FIELD(data),
                        VESK_FIELD(last_seq).rename("last_seq"), VESK_FIELD(pid)),
        VESK_STRUCT_ALT(event::TerminalOutput, VESK_FIELD(session), VESK_FIELD(seq),
                        VESK_FIELD(data)),
        VESK_STRUCT_ALT(event::TerminalExit, VESK_FIELD(session), VESK_FIELD(code)),
        VESK_STRUCT_ALT(event::TerminalError, VESK_FIELD(session), VESK_FIELD(message)),
        VESK_STRUCT_ALT(event::TunnelData, VESK_FIELD(data)),
        VESK_UNIT_ALT(event::TunnelClosed),
        VESK_STRUCT_ALT(event::TunnelError, VESK_FIELD(message))))

// Compiled once, in server_event_codec.cpp.
VESK_JSON_EXTERN_CODEC(ServerEvent);

}  // namespace vesk::rpc
