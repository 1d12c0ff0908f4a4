// A stand-alone host of the daemon mode for tests and benchmarks: `vesk_pty_daemon_host <folder>`
// behaves like `vesk_ide --pty-daemon <folder>`. A second argument replaces the idle limit, in
// milliseconds, so that tests that go on for a while without a running session are not cut short
// on a busy machine.
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pty_daemon/run_daemon.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  vesk::pty_daemon::DaemonOptions options = vesk::pty_daemon::desktop_daemon_options();
  if (args.size() >= 2) options.idle_limit = std::chrono::milliseconds(std::atoll(argv[2]));
  // Session and client threads may still run: end without unwinding them.
  std::_Exit(vesk::pty_daemon::run_pty_daemon_mode(args, options));
}
