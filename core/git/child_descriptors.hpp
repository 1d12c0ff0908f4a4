// The descriptors every child process of the program starts with: its standard streams only.
//
// Much of what the program opens is inheritable (Boost.Asio opens its sockets without
// close-on-exec), and a child that holds a copy of a page's connection keeps that connection
// alive after the program has closed it: the page then sends requests that nobody reads until
// the child exits. Every place that starts a child through posix_spawn adds this action last.
#pragma once

#include <spawn.h>

namespace vesk::core::git {

// Closes, in the child, every descriptor above standard error. Add it after the actions that
// copy pipes onto the standard streams, since those read descriptors it closes.
void keep_only_standard_streams(posix_spawn_file_actions_t& actions);

}  // namespace vesk::core::git
