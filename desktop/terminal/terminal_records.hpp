// The records through which the front end sees terminal sessions, and the payloads of the five
// terminal events. Every field is always written, null for an absent value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/agents/harness.hpp"
#include "core/fs/unix_secs.hpp"
#include "core/json/bindings.hpp"
#include "core/json/json.hpp"
#include "desktop/terminal/agent_status.hpp"

namespace vesk::desktop::terminal {
namespace json = vesk::core::json;
using core::agents::HarnessId;

struct TerminalInfo {
  std::string id;
  std::string worktree_path;
  std::optional<std::string> command;
  std::string shell;
  bool running = false;
  bool hibernated = false;
  std::optional<int32_t> exit_code;
  core::fs::UnixSecs started_at;
  std::optional<HarnessId> harness;
  std::optional<AgentStatus> agent_status;
  bool restorable = false;
  std::optional<std::string> title;
  bool operator==(const TerminalInfo&) const = default;
};
VESK_JSON_RECORD(TerminalInfo,
    .module("vesk_ide_lib::terminal::terminal_session")
    .rename(json::Rename::Camel)
    .fields(VESK_FIELD(id), VESK_FIELD(worktree_path), VESK_FIELD(command), VESK_FIELD(shell),
            VESK_FIELD(running),
            VESK_FIELD(hibernated)
                .doc(" The daemon froze the session to save CPU. Typing into it runs it again."),
            VESK_FIELD(exit_code),
            VESK_FIELD(started_at).doc(" When the session started."),
            VESK_FIELD(harness).doc(" The agent CLI this session runs; None for a plain shell."),
            VESK_FIELD(agent_status)
                .doc(" The agent's status while it runs; None for a plain shell or an exited "
                     "session."),
            VESK_FIELD(restorable)
                .doc(" A local program can restart, or an SSH transport can rejoin the "
                     "still-running remote pane."),
            VESK_FIELD(title)
                .doc(" The name the agent keeps for its conversation, when it has one.")))

struct TerminalSnapshot {
  std::string data;
  uint32_t last_seq = 0;
  bool running = false;
  std::optional<int32_t> exit_code;
  uint16_t cols = 0;
  uint16_t rows = 0;
  bool operator==(const TerminalSnapshot&) const = default;
};
VESK_JSON_RECORD(TerminalSnapshot,
    .module("vesk_ide_lib::terminal::terminal_session")
    .rename(json::Rename::Camel)
    .fields(VESK_FIELD(data),
            VESK_FIELD(last_seq)
                .doc(" `seq` of the last chunk contained in `data`; 0 when there is no output yet."),
            VESK_FIELD(running), VESK_FIELD(exit_code),
            VESK_FIELD(cols).doc(" The size the session runs at: the screen takes it before "
                                 "replaying `data`, which was drawn for it."),
            VESK_FIELD(rows)))

struct TerminalExit {
  std::string id;
  std::optional<int32_t> exit_code;
  bool reconnectable = false;
  bool process_lost = false;
};
VESK_JSON_RECORD(TerminalExit, .module("vesk_ide_lib::terminal::terminal_events")
                                   .rename(json::Rename::Camel)
                                   .fields(VESK_FIELD(id), VESK_FIELD(exit_code),
                                           VESK_FIELD(reconnectable).defaulted(),
                                           VESK_FIELD(process_lost)
                                               .defaulted()
                                               .doc(" The terminal process (the daemon) went away, "
                                                    "and the session's program with it.")))

struct AgentStatusChanged {
  std::string id;
  std::optional<HarnessId> harness;
  std::optional<AgentStatus> status;
};
VESK_JSON_RECORD(AgentStatusChanged,
    .module("vesk_ide_lib::terminal::terminal_events")
    .doc(" What a session is running now: a harness and its status, or nothing for a plain shell.")
    .rename(json::Rename::Camel)
    .fields(VESK_FIELD(id), VESK_FIELD(harness), VESK_FIELD(status)))

struct TerminalCreated {
  TerminalInfo session;
};
VESK_JSON_RECORD(TerminalCreated,
    .module("vesk_ide_lib::terminal::terminal_events")
    .doc(" A session was started, by the screen or by the backend, so the screen can list it.")
    .rename(json::Rename::Camel)
    .fields(VESK_FIELD(session)))

struct TerminalClosed {
  std::string id;
};
VESK_JSON_RECORD(TerminalClosed,
    .module("vesk_ide_lib::terminal::terminal_events")
    .doc(" A session the backend closed for its own reasons, such as a worker a coordinator "
         "released. The screen\n drops its tab. A close the person asked for is not announced: "
         "the screen already dropped that tab.")
    .rename(json::Rename::Camel)
    .fields(VESK_FIELD(id)))

struct TerminalTitleChanged {
  std::string id;
  std::string title;
};
VESK_JSON_RECORD(TerminalTitleChanged,
    .module("vesk_ide_lib::terminal::terminal_events")
    .doc(" The agent named its conversation, so the tab and the Team node show the new name.")
    .rename(json::Rename::Camel)
    .fields(VESK_FIELD(id), VESK_FIELD(title)))

enum class DaemonState { Idle, Connected, Degraded };
VESK_JSON_UNIT_ENUM(DaemonState,
    .module("vesk_ide_lib::terminal::daemon_host")
    .rename(json::Rename::Camel)
    .variants(VESK_UNIT(Idle).doc(" No session has asked for the daemon yet."),
              VESK_UNIT(Connected),
              VESK_UNIT(Degraded).doc(" A session asked for the daemon and could not get it; the "
                                      "daemon is not answering now.")))

struct DaemonStatus {
  bool enabled = false;
  DaemonState state = DaemonState::Idle;
  uint32_t sessions = 0;
  bool operator==(const DaemonStatus&) const = default;
};
VESK_JSON_RECORD(DaemonStatus,
    .module("vesk_ide_lib::terminal::daemon_host")
    .rename(json::Rename::Camel)
    .fields(VESK_FIELD(enabled), VESK_FIELD(state),
            VESK_FIELD(sessions).doc(" Running sessions that the daemon holds.")))

// One chunk of a session's output as the screen's channel carries it: a binary body of the
// sequence number (u32 little-endian) and the bytes, never JSON; a whole screen has the screen
// mark between them (output_channels.hpp).
struct OutputBytes {
  std::string bytes;
};
// clang-format off
VESK_JSON_RECORD(OutputBytes,
    .module("vesk_ide_lib::terminal::output_channels")
    .doc(" A chunk of output as raw bytes. Sent through a channel it arrives as an `ArrayBuffer`; the\n"
         " bridge sends it as a binary frame of bare bytes, which have no type of their own in the\n"
         " generated front-end contract, so this record names them.")
    .unnamed()
    .fields(VESK_FIELD(bytes).stated([] { return json::TypeDesc::raw_bytes(); })))
// clang-format on

}  // namespace vesk::desktop::terminal
