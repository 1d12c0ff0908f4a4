// Hands a link or a file to the desktop's opener (xdg-open), detached from this process.
#pragma once

#include <string>
#include <system_error>

namespace vesk::desktop::links {

// Starts `xdg-open TARGET` in its own session, the target as one argument (never through a shell),
// /dev/null as its standard streams and none of this program's other descriptors (nor has the
// process that waits for its verdict), and returns once it has handed the target on: when it exits
// with 0, or when it still runs after 3 seconds (an application runs in its place). It leaves no
// zombie. Throws std::system_error when it cannot be started, and when it exits with another
// code (for instance when no application is set up for the target), its text saying why.
void open_with_system(const std::string& target);

// Ends every wait for an opener's verdict, now and from now on, so that a quit does not wait for
// it: the opener keeps running (it may be the application that shows the target).
void stop_opener_waits();

}  // namespace vesk::desktop::links
