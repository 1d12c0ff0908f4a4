#include "pty_daemon/session.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pty_daemon/thread_name.hpp"
#include "pty_daemon/utf8_stream_decoder.hpp"

namespace vesk::pty_daemon {
namespace {

constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr std::string_view kCursorAnswer = "\x1b[1;1R";

// Whether `text` holds the cursor-position query. Sixteen places at a time, each tested for all
// four bytes at once: coloured output has an ESC [ every twenty bytes or so, and a search that
// stops at each of them costs more than the rest of the pump's work on the text.
bool holds_cursor_query(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  const __m128i b0 = _mm_set1_epi8(kCursorQuery[0]), b1 = _mm_set1_epi8(kCursorQuery[1]);
  const __m128i b2 = _mm_set1_epi8(kCursorQuery[2]), b3 = _mm_set1_epi8(kCursorQuery[3]);
  const auto at = [](const char* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  };
  while (end - p >= 19) {
    const __m128i hits =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(at(p), b0), _mm_cmpeq_epi8(at(p + 1), b1)),
                      _mm_and_si128(_mm_cmpeq_epi8(at(p + 2), b2), _mm_cmpeq_epi8(at(p + 3), b3)));
    if (_mm_movemask_epi8(hits) != 0) return true;
    p += 16;
  }
#endif
  return std::string_view(p, static_cast<size_t>(end - p)).find(kCursorQuery) !=
         std::string_view::npos;
}

// Reads the terminal until its end (EIO once every terminal side is closed, or end of file).
void pump_session_output(std::shared_ptr<DaemonSession> session) {
  name_this_thread("pty-pump");
  Utf8StreamDecoder decoder;
  bool query_answered = false;
  std::string buffer(kReadSize, '\0');
  for (;;) {
    ssize_t n;
    do {
      n = ::read(session->master(), buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) break;
    const std::string_view bytes(buffer.data(), static_cast<size_t>(n));
    // Programs that ask where the cursor is before anyone watches get one answer. The query is
    // ASCII, which decoding passes as it is: the bytes read hold it exactly when their text does.
    if (!query_answered && holds_cursor_query(bytes)) {
      write_session_input(*session, kCursorAnswer);
      query_answered = true;
    }
    // The text is decoded straight into the pending text, under the lock: one copy less a read.
    // The flusher is woken once the lock is let go, so that it does not wake only to wait for it.
    bool wake_flusher = false;
    {
      std::lock_guard lock(session->output_mutex);
      SessionOutput& out = session->output;
      const size_t before = out.pending.size();
      decode_utf8_stream(decoder, bytes, out.pending);
      if (out.pending.size() == before) continue;
      if (out.pending.size() >= kFlushAtBytes) {
        flush_session_output(out, session->id);
        // The flusher feeds what the scrollback dropped to its base state, beside this thread,
        // once enough of it has gathered: a full scrollback drops a batch at each flush, and a
        // wake-up for each would cost this thread more than its reads.
        wake_flusher = out.scrollback.dropped_bytes >= kAbsorbAtBytes;
      } else if (!out.flush_requested) {
        out.flush_requested = true;
        wake_flusher = true;
      }
    }
    if (wake_flusher) session->flush_wakeup.notify_one();
  }
  {
    std::lock_guard lock(session->output_mutex);
    flush_session_output(session->output, session->id);
    session->output.reader_done = true;
  }
  session->exit_wakeup.notify_all();
  session->flush_wakeup.notify_all();
}

// Sends pending text about 4 ms after the first of it arrived, and feeds the text that the
// scrollback dropped to its base state outside the output lock.
void run_output_flusher(std::shared_ptr<DaemonSession> session) {
  name_this_thread("pty-flush");
  SessionOutput& out = session->output;
  std::unique_lock lock(session->output_mutex);
  for (;;) {
    session->flush_wakeup.wait(lock, [&] {
      return out.flush_requested || out.reader_done || !out.scrollback.dropped.empty();
    });
    if (!out.scrollback.dropped.empty()) {
      absorb_dropped(out.scrollback, lock);
      lock.lock();
      continue;
    }
    if (out.reader_done) return;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    lock.lock();
    flush_session_output(out, session->id);
  }
}

// Queues the session's exit to `client`, noting it for the delivery check; false when the client
// does not take it. Output lock held.
bool send_exit(SessionOutput& out, ClientLink& client, const std::shared_ptr<const Message>& exit) {
  if (out.exit_delivered || !out.had_clients) return client.send(exit);
  std::optional<Delivery> delivery = client.send_tracked(exit);
  if (!delivery) return false;
  out.exit_sends.push_back(std::move(*delivery));
  return true;
}

// Records the end of the program and tells the attached clients, after the last output when it
// arrives within a second.
void note_session_exit(DaemonSession& session, std::optional<int32_t> code) {
  std::unique_lock lock(session.output_mutex);
  SessionOutput& out = session.output;
  session.exit_wakeup.wait_for(lock, std::chrono::seconds(1), [&] { return out.reader_done; });
  out.status = code ? SessionStatus::EndedWithCode : SessionStatus::EndedWithoutCode;
  out.exit_code = code.value_or(0);
  // The ids of stopped groups may be given to other processes from now on.
  out.stopped_groups.clear();
  out.shell_took_foreground = false;
  out.ended_at = std::chrono::steady_clock::now();
  const auto exit = std::make_shared<const Message>(message::Exit{session.id, code});
  std::erase_if(out.clients, [&](const std::shared_ptr<ClientLink>& client) {
    return !send_exit(out, *client, exit);
  });
}

// Waits for the program's end. The process stays a zombie (its id reserved) until the exit is
// recorded, so that no signal meant for the session can reach a process that reused the id.
void wait_session_exit(std::shared_ptr<DaemonSession> session) {
  name_this_thread("pty-wait");
  const pid_t pid = static_cast<pid_t>(*session->pid);
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  std::optional<int32_t> code;
  // A normal exit gives its status; a program ended by a signal has no exit code.
  if (rc == 0 && info.si_code == CLD_EXITED) code = info.si_status;
  note_session_exit(*session, code);
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

DaemonSession::DaemonSession(std::string session_id, PtyChild child, uint16_t cols, uint16_t rows)
    : id(std::move(session_id)),
      pid(child.pid > 0 ? std::optional<uint32_t>(static_cast<uint32_t>(child.pid)) : std::nullopt),
      master_(std::move(child.master)) {
  output.cols = cols;
  output.rows = rows;
}

void DaemonSession::start_threads(const std::shared_ptr<DaemonSession>& self) {
  std::thread(pump_session_output, self).detach();
  std::thread(run_output_flusher, self).detach();
  std::thread(wait_session_exit, self).detach();
}

std::optional<std::string> write_session_input(DaemonSession& session, std::string_view bytes) {
  {
    std::lock_guard lock(session.output_mutex);
    if (!session.output.running()) return std::string("the session has ended");
  }
  std::lock_guard lock(session.input_mutex);
  while (!bytes.empty()) {
    const ssize_t n = ::write(session.master(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

void flush_session_output(SessionOutput& out, const std::string& id) {
  out.flush_requested = false;
  if (out.pending.empty()) return;
  ++out.last_seq;
  std::string batch;
  batch.swap(out.pending);
  const size_t bytes = batch.size();
  // One copy of the batch: the ring's, in the output message that the clients are sent and a
  // replay sends again. The scrollback keeps the batch itself.
  auto output = std::make_shared<const Message>(message::Output{id, out.last_seq, batch});
  scrollback_push(out.scrollback, std::move(batch));
  out.recent_bytes += bytes;
  out.recent.push_back(Batch{out.last_seq, bytes, output});
  while (out.recent.size() > kRecentBatchLimit || out.recent_bytes > kRecentByteLimit) {
    const size_t size = out.recent.front().bytes;
    out.recent_bytes -= std::min<uint64_t>(size, out.recent_bytes);
    out.recent.pop_front();
  }
  broadcast_message(out.clients, output);
}

void broadcast_message(std::vector<std::shared_ptr<ClientLink>>& clients, Message message) {
  if (clients.empty()) return;
  broadcast_message(clients, std::make_shared<const Message>(std::move(message)));
}

void broadcast_message(std::vector<std::shared_ptr<ClientLink>>& clients,
                       const std::shared_ptr<const Message>& message) {
  std::erase_if(clients,
                [&](const std::shared_ptr<ClientLink>& client) { return !client->send(message); });
}

namespace {

// Attaches with the output lock already held. True when the program should redraw: the session
// runs and its snapshot ended on the alternate screen.
bool attach_locked(DaemonSession& session, const std::shared_ptr<ClientLink>& client) {
  SessionOutput& out = session.output;
  ViewerSnapshot snapshot = viewer_snapshot(out.scrollback);
  const bool queued = client->send(message::Snapshot{
      session.id, std::move(snapshot.text), out.last_seq, session.pid, out.cols, out.rows});
  if (!queued) return false;
  if (out.running()) {
    out.clients.push_back(client);
    out.had_clients = true;
    return snapshot.alternate_screen;
  }
  send_exit(out, *client, std::make_shared<const Message>(message::Exit{session.id, out.code()}));
  return false;
}

// A full-screen program redraws what the snapshot's viewer shows; its new output follows the
// snapshot in the stream.
void redraw_after_attach(DaemonSession& session) {
  std::lock_guard lock(session.terminal_mutex);
  request_redraw(session.master());
}

}  // namespace

void resize_session(DaemonSession& session, uint16_t cols, uint16_t rows) {
  // The output lock covers the change, so that a snapshot's size is the terminal's.
  std::lock_guard lock(session.output_mutex);
  std::lock_guard terminal(session.terminal_mutex);
  resize_pty(session.master(), cols, rows);
  session.output.cols = cols;
  session.output.rows = rows;
}

void attach_client(DaemonSession& session, const std::shared_ptr<ClientLink>& client) {
  bool redraw;
  {
    std::lock_guard lock(session.output_mutex);
    redraw = attach_locked(session, client);
  }
  if (redraw) redraw_after_attach(session);
}

void replay_after(DaemonSession& session, const std::shared_ptr<ClientLink>& client,
                  uint32_t after_seq) {
  std::unique_lock lock(session.output_mutex);
  SessionOutput& out = session.output;
  const bool known = after_seq != 0 && after_seq <= out.last_seq;
  const bool kept = after_seq == out.last_seq ||
                    (!out.recent.empty() && out.recent.front().seq <= static_cast<uint64_t>(after_seq) + 1);
  if (!known || !kept) {
    if (attach_locked(session, client)) {
      lock.unlock();
      redraw_after_attach(session);
    }
    return;
  }
  for (const Batch& batch : out.recent) {
    if (batch.seq <= after_seq) continue;
    if (!client->send(batch.output)) return;
  }
  if (out.running()) {
    out.clients.push_back(client);
    out.had_clients = true;
  } else {
    send_exit(out, *client, std::make_shared<const Message>(message::Exit{session.id, out.code()}));
  }
}

bool exit_awaits_delivery(SessionOutput& out, std::chrono::steady_clock::time_point now) {
  if (out.running() || !out.had_clients || out.exit_delivered) return false;
  out.exit_delivered = std::any_of(out.exit_sends.begin(), out.exit_sends.end(),
                                   [](const Delivery& sent) { return sent.written(); });
  if (out.exit_delivered) out.exit_sends.clear();
  return !out.exit_delivered && now - out.ended_at < kExitDeliveryWait;
}

}  // namespace vesk::pty_daemon
