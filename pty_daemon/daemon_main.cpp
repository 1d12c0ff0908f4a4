// A stand-alone host of the daemon mode for tests and benchmarks: `vesk_pty_daemon_host <folder>`
// behaves like `vesk_ide --pty-daemon <folder>`.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pty_daemon/run_daemon.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Session and client threads may still run: end without unwinding them.
  std::_Exit(vesk::pty_daemon::run_pty_daemon_mode(args));
}
