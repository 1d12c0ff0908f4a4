// The agent status of a daemon session, kept in the daemon beside the hook events it holds, so
// that a later start of the program (after a quit that kept the session, or a crash) rejoins the
// session with the status it last showed.
//
// Every status change of a session that runs in the daemon is handed to the daemon as one kept
// event under the name "vesk-agent-status". At the rejoin the kept events come back in the order
// they arrived, these among the agent's own hook events: the last one tells the status, and hook
// events that arrived after it move it on. It carries the relay's stamp of the newest hook event
// taken by then, so that an event the hub took late and the daemon kept as well, or one older
// than the status, moves nothing.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/agents/agent_monitor.hpp"
#include "desktop/agents/session_event_sink.hpp"
#include "pty_daemon/desktop_calls.hpp"

namespace vesk::desktop::terminal {

inline constexpr std::string_view kKeptStatusEvent = "vesk-agent-status";

// The status that a kept event of that name carries; none for any other event or a payload that
// does not read.
std::optional<agents::monitor_message::Restore> read_kept_status(
    const pty_daemon::PendingEvent& event);

// A session monitor's sink: passes everything on to `inner` and, once `in_daemon` is set, keeps
// each status change in the daemon (a failure to reach it is ignored).
std::shared_ptr<agents::SessionEventSink> status_keeping_sink(
    std::shared_ptr<agents::SessionEventSink> inner, std::shared_ptr<pty_daemon::DaemonHost> daemon,
    std::shared_ptr<const std::atomic<bool>> in_daemon);

}  // namespace vesk::desktop::terminal
