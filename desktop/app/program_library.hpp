// Loading libvesk_ide.so from the launcher's own folder (read through /proc/self/exe, so the build
// tree, an installation and the terminal daemon's private copy each find the library that sits
// beside them) and handing it the process.
#pragma once

namespace vesk::desktop::app {

// Runs the library's entry with the arguments and returns its exit code; when the library cannot
// be found or loaded, says why on standard error and returns kFatalExitCode.
int run_program_library(int argc, char** argv);

}  // namespace vesk::desktop::app
