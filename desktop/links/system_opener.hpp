// Hands a link or a file to the desktop's opener (xdg-open), detached from this process.
#pragma once

#include <string>
#include <system_error>

namespace vesk::desktop::links {

// Starts `xdg-open TARGET` in its own session, the target as one argument (never through a shell),
// standard input from /dev/null, and returns once it has started. The opener is not waited for and
// leaves no zombie. Throws std::system_error when it cannot be started.
void open_with_system(const std::string& target);

}  // namespace vesk::desktop::links
