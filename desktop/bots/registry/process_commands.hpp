// The front end's commands of the commands a bot may start and has started:
// `bots_running_commands`, `bots_stop_command`, `bots_allow_commands` (main window only) and
// `bots_disallow_command`; failures are the BotError's IpcError. And the start-up of the bot
// processes state over the terminal manager.
#pragma once

#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

void register_process_commands(ipc::CommandTable& table);

// Registers the bot processes state, over the registered terminal manager and bots root, with a
// one-second watch and a change notifier that sends "bot-commands-changed". Its finish sink is
// left for the conversations to fill.
void start_bot_processes(ipc::AppHandle& app);

// The quit step, before the terminals close: the commands they end are not reported.
void quiet_bot_processes_at_quit(ipc::AppHandle& app);

}  // namespace vesk::desktop::bots
