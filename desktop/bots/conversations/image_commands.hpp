// The front end's picture commands of a bot thread: `bots_send_image` (a message with a PNG, sent
// as a turn), `bots_read_image` and `bots_save_image` (a picture the conversation carries, read or
// saved to a file chosen in the save dialog).
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

void register_image_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
