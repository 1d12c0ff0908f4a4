// The orchestration's part of the desktop start-up: the service over the team service, the host,
// the agent wake with the drafts kept by the session records, the router installed into the hook
// hub, the terminals' observer and input route; and after the rejoin of kept terminals the
// wake's hand-over of waiting reports and the sweep of left-over one-task workers.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/terminal/terminal_event_sink.hpp"

namespace vesk::desktop::orchestration {

// What the terminals' reports start: every status change is handed to the agent wake
// (`hand_over`); a status of working, needs you or done, and a process exit, may end a worker's
// turn (`turn_event`); a closed terminal is forgotten (`forget`).
terminal::SessionObserver session_observer(std::function<void(const std::string&)> hand_over,
                                           std::function<void(const std::string&)> turn_event,
                                           std::function<void(const std::string&)> forget);

// Run after the terminals have started and before the kept ones are rejoined: the wake starts
// with the drafts of the session records. Uses the registered TeamService, or registers one over
// `team_database` when none is.
void start_orchestration(ipc::AppHandle& app, const std::filesystem::path& home,
                         std::shared_ptr<persistence::AppDatabase> team_database);

// Run after the rejoin of kept terminals (`rejoined`: the one-task worker registry was read and
// the rejoin ran): the wake announces the reports that wait for listed terminals, and the
// one-task workers left from before are reaped. Without a rejoin it does nothing.
void finish_orchestration_start(ipc::AppHandle& app, bool rejoined);

// The quit step: the start sweep's reapers are ended without waiting on their hosts, live
// one-task workers are closed and the orchestration's pool stops.
void stop_orchestration(ipc::AppHandle& app);

}  // namespace vesk::desktop::orchestration
