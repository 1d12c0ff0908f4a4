// SSH consoles: interactive terminals that run `ssh` itself on a pseudo-terminal of this machine
// (a host's plain login shell, the interactive tool install of host setup). The front end knows a
// console by its session ID: it receives numbered output chunks on its channel, acknowledges
// them (at most 8 are unacknowledged; 30 seconds without an acknowledgement end the console),
// and sends input, size changes and the close with the ID. At most one console per key and 16
// in all.
//
// Threads per console: "remote-terminal" (sets the console up, starts `ssh` last, runs the output
// loop), "remote-terminal-read" and "remote-terminal-write". The registry's lock and a console's
// locks are never held together.
//
//   auto id = consoles.open("host:" + host_id, program, args, 80, 24, send_to_front_end);
//   consoles.write(id, "ls\r");
//   consoles.ack(id, 1);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/remote/remote_terminal_event.hpp"

namespace vesk::desktop::remote {

inline constexpr size_t kMaxConsoles = 16;
inline constexpr uint16_t kMaxConsoleSide = 4096;
inline constexpr size_t kMaxConsoleInput = 65536;
inline constexpr uint32_t kConsoleWindow = 8;

// A refusal or failure of a console, with the sentence the front end shows.
class RemoteTerminalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  static RemoteTerminalError already_attached();
  static RemoteTerminalError too_many_consoles();
  static RemoteTerminalError bad_dimensions();
  static RemoteTerminalError not_attached();
  static RemoteTerminalError closing();
  static RemoteTerminalError input_too_large();
  static RemoteTerminalError input_backed_up();
  static RemoteTerminalError unknown_output_frame();
  // "Could not <action> the remote terminal: <error>"; `error` is the system's own text.
  static RemoteTerminalError failed(std::string_view action, std::string_view error);
};

// Sends one event to the front end; false once it no longer receives.
using ConsoleOutput = std::function<bool(const RemoteTerminalEvent&)>;

class RemoteConsoleRegistry {
 public:
  RemoteConsoleRegistry();
  // Shuts down: close_all.
  ~RemoteConsoleRegistry();
  RemoteConsoleRegistry(const RemoteConsoleRegistry&) = delete;
  RemoteConsoleRegistry& operator=(const RemoteConsoleRegistry&) = delete;

  // Starts `program` with `args` on a new pseudo-terminal of cols x rows under `key`; answers
  // the console's session ID once it runs. `ended` (when set) is called once the console has
  // ended, or has failed to open. Throws RemoteTerminalError.
  std::string open(const std::string& key, const std::string& program,
                   const std::vector<std::string>& args, uint16_t cols, uint16_t rows,
                   ConsoleOutput output, std::function<void()> ended = {});
  // Offers the input without waiting. Throws RemoteTerminalError.
  void write(const std::string& session, std::string_view data);
  void resize(const std::string& session, uint16_t cols, uint16_t rows);
  // Ends the console without an exit event; an unknown ID is no error.
  void close(const std::string& session);
  // Acknowledges the output up to `seq`. Throws RemoteTerminalError for a seq never sent; an
  // unknown ID is no error.
  void ack(const std::string& session, uint32_t seq);
  // Ends the console registered under `key`, without an exit event.
  void stop(const std::string& key);
  // Refuses every later open, ends every console and waits for them, 1 second at most in all.
  void close_all();

  // The tables, shared with the consoles' threads.
  struct Tables;

 private:
  std::shared_ptr<Tables> tables_;
};

}  // namespace vesk::desktop::remote
