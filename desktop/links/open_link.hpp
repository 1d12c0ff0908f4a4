// The open_link command: hands an https link to the user's default browser.
#pragma once

#include <cstddef>
#include <string>

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::links {

// The longest link handed over: well below the 131,072 bytes Linux allows one argument, since the
// opener passes the link on to further programs.
inline constexpr size_t kMostLinkBytes = 32'768;

// Refuses a link longer than kMostLinkBytes, anything but an https link, and an https link with
// whitespace or a control character (all invalidLink, each with its own sentence), then starts
// the system's opener with the link unchanged; a failed start is the link-not-opened error
// (fileSystem).
void open_link(const std::string& url);

// open_link
void register_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::links
