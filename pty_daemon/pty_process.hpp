// Starting a program on a new pseudo-terminal, as the leader of a new session whose controlling
// terminal is that pseudo-terminal, so that job control works inside it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pty_daemon/unix_socket.hpp"

namespace vesk::pty_daemon {

// A command under construction: program, arguments, working folder and the whole environment.
struct SessionCommand {
  std::string program;
  std::vector<std::string> args;
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> env;  // in order, names unique

  // Starts from this process's own environment.
  static SessionCommand with_current_environment();

  void set_env(std::string_view name, std::string value);
  void remove_env(std::string_view name);
  const std::string* env_value(std::string_view name) const;
};

struct PtyChild {
  Fd master;  // close-on-exec; reads give the output, writes the input; EIO after the end
  pid_t pid = -1;
};

// Both ends of a new pseudo-terminal, close-on-exec.
struct PtyPair {
  Fd master;
  Fd slave;
};

// Opens a pseudo-terminal of cols x rows. Throws `DaemonError` with the system's description.
PtyPair open_pty(uint16_t cols, uint16_t rows);

// Starts the command on the terminal whose end `slave` is, and closes that end here, whether or
// not the start succeeds. The child gets the terminal as its standard streams and controlling
// terminal, default signal dispositions and an empty signal mask, and no descriptor of this
// process. Throws `DaemonError` "could not start PROGRAM" with the system's description.
pid_t start_on_pty(const SessionCommand& command, Fd slave);

// `open_pty`, then `start_on_pty`.
PtyChild spawn_pty_child(const SessionCommand& command, uint16_t cols, uint16_t rows);

// Waits on a child's exec report, whose write end this process has closed: a child that could not
// exec writes its errno there before it exits, and is then reaped and reported as
// "could not start WHAT"; a pipe that closes empty means the exec went through.
void expect_exec(const Fd& report_read, pid_t pid, const std::string& what);

// Sets the terminal size (pixel sizes 0). Throws on failure.
void resize_pty(int master, uint16_t cols, uint16_t rows);

// The terminal's foreground process group; none when it reports zero or below.
std::optional<pid_t> terminal_foreground_group(int master);

// Asks the terminal's foreground process group to redraw (SIGWINCH), as a change of size would;
// nothing when the terminal has no foreground group.
void request_redraw(int master);

}  // namespace vesk::pty_daemon
