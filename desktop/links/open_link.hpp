// The open_link command: hands an https link to the user's default browser.
#pragma once

#include <string>

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::links {

// Refuses anything but an https link, with "only https links can be opened", and a link with a
// bidirectional control with its own sentence (both invalidLink), then starts the system's opener
// with the link unchanged; a failed start (a link longer than one argument may be among them) is
// the link-not-opened error (fileSystem).
void open_link(const std::string& url);

// open_link
void register_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::links
