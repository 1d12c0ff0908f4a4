// The front end's channel commands: list, create, delete and re-member channels, read a
// channel's conversation, send the person's message into it (the call stays open until the
// channel falls quiet) and stop its answer. Every failure is a BotError (kind invalidBot).
#pragma once

#include <filesystem>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// Needs the state ChannelChat.
void register_channel_commands(ipc::CommandTable& table);

// Makes the channel chat over `<home>/channels` and the bots root and registers it. It finds the
// engine (the bots' chat's; no chat: no engine answers) and the decision model (the state
// RoomRouter; none: skipped) when a message needs them, so it may start before either.
void start_channel_chat(ipc::AppHandle& app, const std::filesystem::path& home);

}  // namespace vesk::desktop::bots
