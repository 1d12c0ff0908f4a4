// The process entry of vesk_ide: the alternate run modes are offered first, in a fixed order, and
// the first that takes the call ends the process with its exit code; only then does the desktop
// program start.
#pragma once

namespace vesk::desktop::app {

// Exit code of the program's fatal stops (arguments that are not UTF-8, a failed set-up).
inline constexpr int kFatalExitCode = 101;

// The whole entry; returns the process exit code.
int run(int argc, char** argv);

}  // namespace vesk::desktop::app
