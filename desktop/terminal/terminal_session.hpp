// One live terminal session: its pseudo-terminal handles (in-process or in the daemon), its output
// state (numbering, replay buffer, size, exit) and what the front end sees of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/agents/agent_monitor.hpp"
#include "desktop/terminal/terminal_records.hpp"
#include "pty_daemon/scrollback_buffer.hpp"

namespace vesk::desktop::terminal {

// A session's pseudo-terminal as the manager drives it. Failures throw std::runtime_error whose
// text is the cause.
class SessionPty {
 public:
  virtual ~SessionPty() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void resize(uint16_t cols, uint16_t rows) = 0;
  // Asks the program in the foreground to redraw its screen. A daemon session's daemon does that
  // itself when it hands out a snapshot.
  virtual void redraw() = 0;
  // Ends the session's program (its whole process group).
  virtual void kill() = 0;
  // Lets go of the pseudo-terminal without ending the program (a daemon session keeps running).
  virtual void release() = 0;
  virtual bool daemon_backed() const = 0;
  virtual std::optional<uint32_t> pid() const = 0;
};

struct OutputState {
  explicit OutputState(uint16_t c, uint16_t r) : cols(c), rows(r) {}

  // Numbering, replay buffer and size. A daemon session's replay lives in the daemon; `seq` then
  // follows the daemon's numbers.
  std::mutex mutex;
  uint32_t seq = 0;
  pty_daemon::ScrollbackBuffer buffer{pty_daemon::kSessionScrollbackCap};
  uint16_t cols;
  uint16_t rows;

  std::mutex exit_mutex;
  bool exited = false;
  std::optional<int32_t> exit_code;

  std::mutex finished_mutex;
  std::condition_variable finished_changed;
  bool output_finished = false;

  std::atomic<bool> restorable{false};
  std::atomic<bool> closing{false};
};

struct TerminalSession {
  std::string id;
  std::string worktree_path;
  std::string shell;
  std::optional<std::string> command;
  uint32_t started_at = 0;
  bool daemon_backed = false;
  std::shared_ptr<OutputState> output;

  std::mutex io;  // the pseudo-terminal's input and size
  std::shared_ptr<SessionPty> pty;

  // The session's agent monitor: its channel (output, interrupts, probe, seen) and the harness
  // and status it works out. The monitor ends once the session and its threads are gone.
  agents::AgentMonitorHandle monitor;

  std::atomic<bool> hibernated{false};
};

// The next output number: one more, staying at the largest once reached.
inline uint32_t next_seq(uint32_t seq) {
  return seq == UINT32_MAX ? seq : seq + 1;
}

}  // namespace vesk::desktop::terminal
