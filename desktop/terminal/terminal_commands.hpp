// The front end's terminal commands, over the terminal manager and the output channel registry.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/events.hpp"
#include "desktop/persistence/app_database.hpp"

namespace vesk::desktop::terminal {

void register_terminal_commands(ipc::CommandTable& table);

// Records the payloads of the terminal events.
void declare_terminal_events(ipc::EventRegistry& registry);

// Creates the output channel registry, the event sink, the daemon host (daemon folder under
// `home`, launched from this executable, used while the settings' `ptyDaemon` is on) and the
// terminal manager (recording its sessions in `database`, Codex endpoints in
// `home`/codex-endpoints) and registers them as state.
void start_terminals(ipc::AppHandle& app, const std::filesystem::path& home,
                     std::shared_ptr<persistence::AppDatabase> database);

// Rejoins the sessions that survived the last run, except the one-task workers' terminals, and
// removes the Codex files of sessions that no longer run. False, with an error logged, when the
// one-task worker registry cannot be read: nothing is rejoined then.
bool rejoin_kept_terminals(ipc::AppHandle& app, const std::filesystem::path& home);

// Runs the part of the start that follows `start_terminals`. When it throws, the quit step of
// the shutdown that follows keeps the daemon's sessions running for the next start (as a quit
// that keeps them would); the failure is passed on.
void keep_terminals_if_start_fails(ipc::AppHandle& app, const std::function<void()>& rest);

// The quit step, at the program's exit: keeps or ends the sessions as `prepare_quit` chose; then
// nothing more is reported to the front end.
void close_terminals_at_quit(ipc::AppHandle& app);

}  // namespace vesk::desktop::terminal
