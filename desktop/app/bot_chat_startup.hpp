// The bots' chat in the program: made and settled at start before any command can reach it, its
// notifiers sending the front end's events, the orchestration's reports and wake-ups, the notices
// of ended bot commands, and its pool drained at quit.
#pragma once

#include <filesystem>
#include <optional>

#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::app {

// Creates the chat over `<home>/bots` with its engine (the fake of VESK_FAKE_BOT_ENGINE when
// `windowless`, else the Claude CLI engine, given the hub and `program`, the running program's file
// that bot turns call back), settles the turns a previous run left, fills its notifiers and
// registers it, as the chat and as the program's answering set. Needs the bots root and the bot
// processes registered.
void start_bot_chat(ipc::AppHandle& app, bool windowless,
                    const std::optional<std::filesystem::path>& program);
// Once the orchestration runs: its reports reach the chat, and its wake-ups start chat tasks.
void connect_bot_chat(ipc::AppHandle& app);
// Brings every bot's project grants back into the projects' teams (failures are logged).
void reconcile_bot_project_teams(ipc::AppHandle& app);
// Stops the chat's pool; its running tasks end first.
void stop_bot_chat(ipc::AppHandle& app);

}  // namespace vesk::desktop::app
