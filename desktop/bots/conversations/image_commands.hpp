// The front end's picture commands of a bot thread: `bots_send_image` (a message with a PNG, sent
// as a turn), `bots_read_image` and `bots_save_image` (a picture the conversation carries, read or
// saved to a file chosen in the save dialog).
#pragma once

#include <string>
#include <string_view>

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// The file name the save dialog proposes for a picture stored under `name`: its last part, split
// at "/" and "\" (the part before a separator at the end); "image.png" when there is none.
std::string proposed_image_file_name(std::string_view name);

void register_image_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
