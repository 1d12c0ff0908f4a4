// One pseudo-terminal session of the daemon and its three threads: the pump reads the terminal's
// output and decodes it, the flusher gathers it into numbered batches (about 4 ms, or at once at
// 16,384 pending bytes), the waiter notices the end of the program. Each batch goes into the
// scrollback, into a ring of recent batches (512 batches, 1 MiB) for replay, and to every
// attached client.
//
// Lock order: a session's output lock, then the scrollback's base lock or a client link's lock.
// The input and terminal locks are taken alone, except that hibernation and resizing use the
// terminal under the output lock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pty_daemon/client_link.hpp"
#include "pty_daemon/pty_process.hpp"
#include "pty_daemon/scrollback_buffer.hpp"

namespace vesk::pty_daemon {

inline constexpr size_t kReadSize = 16384;
inline constexpr size_t kFlushAtBytes = 16384;
// What the scrollback has dropped, in bytes, before the pump wakes the flusher to feed it to the
// base state.
inline constexpr uint64_t kAbsorbAtBytes = 262144;
inline constexpr size_t kRecentBatchLimit = 512;
inline constexpr uint64_t kRecentByteLimit = 1048576;
// How long an ended session whose exit no client has received keeps the daemon up, so that a
// client the daemon cut off learns the exit when it attaches again.
inline constexpr std::chrono::seconds kExitDeliveryWait{30};

// One batch in the ring of recent batches: its output message, whose text is the ring's own copy
// of the batch, shared with the queues it was sent to and with replays.
struct Batch {
  uint32_t seq;
  size_t bytes;
  std::shared_ptr<const Message> output;
};

enum class SessionStatus { Running, EndedWithCode, EndedWithoutCode };

// Everything here is read and written under the session's output lock.
struct SessionOutput {
  ScrollbackBuffer scrollback{kSessionScrollbackCap};
  std::string pending;
  std::deque<Batch> recent;
  uint64_t recent_bytes = 0;
  std::vector<std::shared_ptr<ClientLink>> clients;
  SessionStatus status = SessionStatus::Running;
  int32_t exit_code = 0;
  uint32_t last_seq = 0;
  // The terminal's size, which the kept output's latest bytes were drawn at.
  uint16_t cols = 0;
  uint16_t rows = 0;
  bool reader_done = false;
  bool flush_requested = false;
  // Job control: the groups hibernation stopped, and whether the shell took the terminal back.
  std::vector<pid_t> stopped_groups;
  bool shell_took_foreground = false;
  // Whether a client was ever attached, and the exits sent to clients since the end: the exit
  // counts as delivered once one of them was written.
  bool had_clients = false;
  std::chrono::steady_clock::time_point ended_at;
  std::vector<Delivery> exit_sends;
  bool exit_delivered = false;

  bool running() const { return status == SessionStatus::Running; }
  std::optional<int32_t> code() const {
    if (status == SessionStatus::EndedWithCode) return exit_code;
    return std::nullopt;
  }
};

class DaemonSession {
 public:
  DaemonSession(std::string id, PtyChild child, uint16_t cols, uint16_t rows);

  // Starts the pump, the flusher and the waiter; each holds the session.
  void start_threads(const std::shared_ptr<DaemonSession>& self);

  const std::string id;
  const std::optional<uint32_t> pid;

  std::mutex output_mutex;
  SessionOutput output;
  std::condition_variable exit_wakeup;
  std::condition_variable flush_wakeup;

  std::mutex input_mutex;     // writes to the terminal
  std::mutex terminal_mutex;  // size and foreground group of the terminal

  int master() const { return master_.get(); }

 private:
  Fd master_;
};

// Writes `bytes` to the session's input; an error text when the session has ended or the write
// failed.
std::optional<std::string> write_session_input(DaemonSession& session, std::string_view bytes);

// Makes one batch of the pending text; the output lock is held.
void flush_session_output(SessionOutput& output, const std::string& id);

// Whether the session ended, had a client, and no client has yet been written its exit (for at
// most `kExitDeliveryWait` after the end). Output lock held.
bool exit_awaits_delivery(SessionOutput& output, std::chrono::steady_clock::time_point now);

// Sends `message` to every client; those that do not take it are removed. Output lock held.
void broadcast_message(std::vector<std::shared_ptr<ClientLink>>& clients, Message message);
void broadcast_message(std::vector<std::shared_ptr<ClientLink>>& clients,
                       const std::shared_ptr<const Message>& message);

// Sets the terminal's size and records it for snapshots. Throws `DaemonError`.
void resize_session(DaemonSession& session, uint16_t cols, uint16_t rows);

// Sends the snapshot, then attaches the client (or sends the exit when the session ended). A
// snapshot that ends on the alternate screen asks the foreground program to redraw.
void attach_client(DaemonSession& session, const std::shared_ptr<ClientLink>& client);

// Replays the batches after `after_seq` and attaches, or falls back to `attach_client` when the
// client needs batches that are gone.
void replay_after(DaemonSession& session, const std::shared_ptr<ClientLink>& client,
                  uint32_t after_seq);

}  // namespace vesk::pty_daemon
