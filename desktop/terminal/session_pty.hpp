// The two roads of a local session: a pseudo-terminal inside this process, or a session the
// daemon holds. Each starts the session's output and waiter threads, which number and report its
// output and its exit through `report`.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "desktop/terminal/terminal_session.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "pty_daemon/pty_process.hpp"

namespace vesk::desktop::terminal {

// What a session's threads call. `output` gets each batch with its number; `exit` is called once,
// after the output finished (or 1 second passed), unless the session is closing.
struct SessionReports {
  std::function<void(uint32_t seq, std::string bytes)> output;
  // A whole screen (after a reset) in place of what was shown, up to output `seq`: not new
  // output, so it goes to the screen alone. Unset: it is reported as `output`.
  std::function<void(uint32_t seq, std::string bytes)> screen;
  std::function<void(std::optional<int32_t> code)> exit;
  // A write the daemon refused after it was taken, with the daemon's text: once for a run of
  // refusals that ends at a write it carried out.
  std::function<void(std::string text)> input_refused;
  // Instead of `exit` when a daemon session's link ended without its exit and the daemon could
  // not be reached again or no longer had the session: the daemon went away, and the program
  // with it.
  std::function<void()> lost;
  // Instead of `exit` when a foreign session's exit could not be learned: its program may still
  // run where it lives, and the session can be taken over again.
  std::function<void()> reconnectable;
};

// Holds a session's reports back until the gate opens (at the latest when it goes): a report
// that comes first waits for it.
class ReportsGate {
 public:
  ReportsGate() : opened_(promise_.get_future().share()) {}
  ~ReportsGate() { open(); }
  ReportsGate(const ReportsGate&) = delete;
  ReportsGate& operator=(const ReportsGate&) = delete;
  SessionReports hold(SessionReports reports) const;
  void open();

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_;
  bool open_ = false;
};

// Starts `command` on a new pseudo-terminal here: threads `pty-reader-`, `pty-output-`,
// `pty-waiter-` + id. Throws pty_daemon::DaemonError when it cannot start.
std::shared_ptr<SessionPty> start_in_process_session(const std::string& id,
                                                     const pty_daemon::SessionCommand& command,
                                                     uint16_t cols, uint16_t rows,
                                                     std::shared_ptr<OutputState> state,
                                                     SessionReports reports);

// Takes over an attached daemon session: threads `pty-output-` and `pty-waiter-` + id.
std::shared_ptr<SessionPty> adopt_daemon_session(const std::string& id,
                                                 pty_daemon::DaemonAttachment attachment,
                                                 std::shared_ptr<OutputState> state,
                                                 SessionReports reports);

// A session whose pseudo-terminal lives elsewhere (a host's terminal daemon): `next` gives the
// next piece of output (none at the end), `wait_exit` blocks for the exit code, or throws
// std::runtime_error when the session ended without one (the session is then restorable and its
// end reported as `reconnectable`). Output is numbered here, as for an in-process session, and a
// whole screen is reported as one: threads `pty-reader-`, `pty-output-`, `pty-waiter-` + id.
struct ForeignPiece {
  std::string text;
  bool screen = false;  // a whole screen, in place of what was shown
};
struct ForeignSession {
  std::function<std::optional<ForeignPiece>()> next;
  std::function<std::optional<int32_t>()> wait_exit;
};
void follow_foreign_session(const std::string& id, ForeignSession session,
                            std::shared_ptr<OutputState> state, SessionReports reports);

}  // namespace vesk::desktop::terminal
