#include "desktop/app/pty_session_mode.hpp"

#include <cstdio>
#include <optional>
#include <system_error>

#include "desktop/terminal/shell_command.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "pty_daemon/error.hpp"

namespace vesk::desktop::app {
namespace {

void write_to(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::optional<std::string> pty_session_command(std::span<const std::string> words) {
  if (words.empty()) return std::nullopt;
  std::string command = words.front();
  for (const std::string& word : words.subspan(1)) command += ' ' + word;
  return command;
}

int run_pty_session_mode(std::span<const std::string> args, const std::filesystem::path& home) {
  if (args.empty()) {
    write_to(stderr, "usage: --pty-session <folder> [command]\n");
    return 2;
  }
  std::error_code error;
  std::optional<std::filesystem::path> executable =
      std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) executable.reset();
  pty_daemon::DaemonHost host(pty_daemon::daemon_folder(home), executable, [] { return true; });
  const terminal::ShellCommand shell = terminal::default_shell_program();
  try {
    const std::string id = pty_daemon::start_outside_session(
        host, args[0], shell.program, shell.args, pty_session_command(args.subspan(1)));
    write_to(stdout, id + "\n");
    return 0;
  } catch (const pty_daemon::DaemonError& e) {
    write_to(stderr, "vesk: " + pty_daemon::own_text(e) + "\n");
    return 1;
  }
}

}  // namespace vesk::desktop::app
