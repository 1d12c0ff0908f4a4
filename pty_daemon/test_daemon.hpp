// Test fixtures: a daemon process started from the host program, and a raw
// client that speaks the line protocol with deadlines.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pty_daemon/protocol.hpp"
#include "pty_daemon/unix_socket.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::pty_daemon {

using namespace std::chrono_literals;

using vesk::testing::TempDir;
using vesk::testing::write_file;

// Tests keep their daemon up this long without a running session, so that a busy machine does not
// end it between two requests.
inline constexpr std::chrono::milliseconds kTestIdleLimit = 10min;

// `vesk_pty_daemon_host <folder>` as a child process.
class DaemonProcess {
 public:
  // Starts the daemon (with `extra_env` added to this process's environment) and waits until its
  // `address` exists. `idle_limit` none keeps the program's own limit.
  explicit DaemonProcess(std::filesystem::path folder, std::vector<std::string> extra_env = {},
                         std::optional<std::chrono::milliseconds> idle_limit = kTestIdleLimit);
  ~DaemonProcess();  // kills the daemon when it still runs

  // Waits for the daemon to end; its exit status, none when it did not end within `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Runs the host program to its end (for a second daemon on a held folder); its exit status.
int run_daemon_host(const std::vector<std::string>& args, std::chrono::milliseconds timeout);

// Speaks the protocol over one connection, reading with deadlines.
class RawClient {
 public:
  // Connects to the daemon of `folder`; with `hello`, sends the folder's token and expects ok.
  explicit RawClient(const std::filesystem::path& folder, bool hello = true);

  void send(const Request& request);
  void send_line(const std::string& line);
  // The next message line, none at the end of the connection or after `timeout`.
  std::optional<std::string> line(std::chrono::milliseconds timeout = 5s);
  // The next message, failing the test when none arrives.
  Message next(std::chrono::milliseconds timeout = 5s);
  // The next message that `want` accepts; others are skipped.
  Message next_matching(const std::function<bool(const Message&)>& want,
                        std::chrono::milliseconds timeout = 10s);
  // Sends and returns the next message.
  Message ask(const Request& request);
  // True when the daemon closed the connection (nothing more arrives).
  bool closed(std::chrono::milliseconds timeout = 5s);

  // Snapshot and output text of `id` until `pattern` shows up in it; the text seen so far.
  std::string output_until(const std::string& id, const std::string& pattern,
                           std::chrono::milliseconds timeout = 10s);
  int fd() const { return fd_.get(); }

 private:
  Fd fd_;
  std::string buffer_;
};

// Sends `text` on every link without waiting, in turns, until none got a byte through for a
// second (the daemon reads them no further, or all of it went); how many bytes each link sent.
std::vector<size_t> send_while_taken(const std::vector<RawClient*>& links, std::string_view text);

// A create request with a shell-like program in /tmp.
request::Create create_request(std::string program, std::vector<std::string> args,
                               std::string id = "");

template <class T>
const T& expect_variant(const Message& message) {
  if (const T* found = std::get_if<T>(&message)) return *found;
  throw std::runtime_error("unexpected message: " + render_message(message));
}

std::string message_error(const Message& message);

}  // namespace vesk::pty_daemon
