// The open_link command: hands an https link to the user's default browser.
#pragma once

#include <string>

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::links {

// Refuses anything but an openable https link (invalidLink), then starts the system's opener with
// the link unchanged; a failed start is the link-not-opened error (fileSystem).
void open_link(const std::string& url);

// open_link
void register_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::links
