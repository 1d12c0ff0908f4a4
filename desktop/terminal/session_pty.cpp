#include "desktop/terminal/session_pty.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "desktop/log/log.hpp"
#include "desktop/terminal/output_coalescer.hpp"
#include "pty_daemon/error.hpp"
#include "pty_daemon/thread_name.hpp"
#include "pty_daemon/utf8_stream_decoder.hpp"

namespace vesk::desktop::terminal {
namespace {

constexpr std::string_view kLogTarget = "vesk_ide_lib::terminal";
constexpr auto kOutputEndWait = std::chrono::seconds(1);
constexpr size_t kReadBlock = 16384;

void mark_output_finished(OutputState& state) {
  std::lock_guard lock(state.finished_mutex);
  state.output_finished = true;
  state.finished_changed.notify_all();
}

// How a session's end is reported: its exit, the daemon gone without reporting it, or a foreign
// session whose exit is unknown.
enum class Ending { Exit, Lost, Unknown };

// Waits for the output thread's last batch (up to 1 second unless `whole_output`), stores the
// exit and reports it.
void finish_session(OutputState& state, std::optional<int32_t> code, const SessionReports& reports,
                    Ending ending = Ending::Exit, bool whole_output = false) {
  {
    std::unique_lock lock(state.finished_mutex);
    const auto finished = [&] { return state.output_finished; };
    if (whole_output) {
      state.finished_changed.wait(lock, finished);
    } else {
      state.finished_changed.wait_for(lock, kOutputEndWait, finished);
    }
  }
  state.restorable = ending == Ending::Unknown;
  {
    std::lock_guard lock(state.exit_mutex);
    state.exited = true;
    state.exit_code = code;
  }
  if (state.closing) return;
  if (ending == Ending::Lost && reports.lost) {
    reports.lost();
  } else if (ending == Ending::Unknown && reports.reconnectable) {
    reports.reconnectable();
  } else {
    reports.exit(code);
  }
}

class InProcessPty : public SessionPty {
 public:
  InProcessPty(std::shared_ptr<pty_daemon::Fd> master, pid_t pid)
      : master_(std::move(master)), pid_(pid) {}

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(master_->get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error(std::strerror(errno));
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  void resize(uint16_t cols, uint16_t rows) override {
    pty_daemon::resize_pty(master_->get(), cols, rows);
  }
  void redraw() override { pty_daemon::request_redraw(master_->get()); }
  void kill() override {
    if (::kill(-pid_, SIGKILL) != 0 && ::kill(pid_, SIGKILL) != 0) {
      throw std::runtime_error(std::strerror(errno));
    }
  }
  void release() override {}
  bool daemon_backed() const override { return false; }
  std::optional<uint32_t> pid() const override { return static_cast<uint32_t>(pid_); }

 private:
  std::shared_ptr<pty_daemon::Fd> master_;
  pid_t pid_;
};

void read_pty_output(std::string name, std::shared_ptr<pty_daemon::Fd> master,
                     std::shared_ptr<OutputQueue> queue) {
  pty_daemon::name_this_thread(name);
  pty_daemon::Utf8StreamDecoder decoder;
  std::string buffer(kReadBlock, '\0');
  for (;;) {
    const ssize_t n = ::read(master->get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or EIO once the terminal's other side is gone
    std::string text = pty_daemon::decode_utf8_stream(
        decoder, std::string_view(buffer.data(), static_cast<size_t>(n)));
    if (!text.empty() && !queue->push(std::move(text))) break;
  }
  queue->close();
}

void emit_in_process_output(std::string name, std::shared_ptr<OutputQueue> queue,
                            std::shared_ptr<OutputState> state, SessionReports reports) {
  pty_daemon::name_this_thread(name);
  const auto numbered = [&](std::string& batch) {
    std::lock_guard lock(state->mutex);
    state->seq = next_seq(state->seq);
    pty_daemon::scrollback_push(state->buffer, batch);
    return state->seq;
  };
  coalesce_output(
      *queue,
      [&](std::string batch) {
        const uint32_t seq = numbered(batch);
        reports.output(seq, std::move(batch));
      },
      [&](std::string screen) {
        const uint32_t seq = numbered(screen);
        if (reports.screen) {
          reports.screen(seq, std::move(screen));
        } else {
          reports.output(seq, std::move(screen));
        }
      });
  mark_output_finished(*state);
}

// A normal exit gives its status; a program ended by a signal has no exit code.
std::optional<int32_t> wait_exit_code(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) break;
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

class DaemonPty : public SessionPty {
 public:
  DaemonPty(std::string id, pty_daemon::DaemonAttachment& attachment)
      : id_(std::move(id)), pid_(attachment.pid), link_(attachment.writer), size_(attachment.size) {}

  void write(std::string_view bytes) override {
    size_t error_len = 0;
    if (pty_daemon::utf8_valid_prefix(bytes, error_len) != bytes.size()) {
      throw std::runtime_error("the input is not valid UTF-8");
    }
    live()->send(pty_daemon::request::Write{id_, std::string(bytes)});
  }
  void resize(uint16_t cols, uint16_t rows) override {
    live()->send(pty_daemon::request::Resize{id_, cols, rows});
    std::lock_guard lock(size_->lock);
    size_->cols = cols;
    size_->rows = rows;
  }
  void redraw() override {}
  void kill() override { live()->send(pty_daemon::request::Kill{id_}); }
  void release() override {
    std::lock_guard lock(mutex_);
    link_.reset();
    size_->session.reset();
  }
  bool daemon_backed() const override { return true; }
  std::optional<uint32_t> pid() const override { return pid_; }

 private:
  std::shared_ptr<pty_daemon::AttachedSession> live() {
    std::lock_guard lock(mutex_);
    if (!link_) throw std::runtime_error("the session's daemon link is closed");
    return link_;
  }
  std::string id_;
  std::optional<uint32_t> pid_;
  std::mutex mutex_;
  std::shared_ptr<pty_daemon::AttachedSession> link_;
  std::shared_ptr<pty_daemon::SessionSize> size_;
};

}  // namespace

SessionReports ReportsGate::hold(SessionReports reports) const {
  // Each report that is set waits for the gate; one that is not stays unset.
  const auto held = [opened = opened_]<class... Args>(std::function<void(Args...)> report) {
    if (!report) return report;
    return std::function<void(Args...)>([opened, report = std::move(report)](Args... args) {
      opened.wait();
      report(std::move(args)...);
    });
  };
  return SessionReports{held(std::move(reports.output)), held(std::move(reports.screen)),
                        held(std::move(reports.exit)), held(std::move(reports.input_refused)),
                        held(std::move(reports.lost)), held(std::move(reports.reconnectable))};
}

void ReportsGate::open() {
  if (open_) return;
  open_ = true;
  promise_.set_value();
}

std::shared_ptr<SessionPty> start_in_process_session(const std::string& id,
                                                     const pty_daemon::SessionCommand& command,
                                                     uint16_t cols, uint16_t rows,
                                                     std::shared_ptr<OutputState> state,
                                                     SessionReports reports) {
  pty_daemon::PtyChild child = pty_daemon::spawn_pty_child(command, cols, rows);
  auto master = std::make_shared<pty_daemon::Fd>(std::move(child.master));
  const pid_t pid = child.pid;
  auto queue = std::make_shared<OutputQueue>();
  std::thread(read_pty_output, "pty-reader-" + id, master, queue).detach();
  std::thread(emit_in_process_output, "pty-output-" + id, queue, state, reports).detach();
  std::thread([name = "pty-waiter-" + id, pid, state, reports] {
    pty_daemon::name_this_thread(name);
    finish_session(*state, wait_exit_code(pid), reports);
  }).detach();
  return std::make_shared<InProcessPty>(master, pid);
}

void follow_foreign_session(const std::string& id, ForeignSession session,
                            std::shared_ptr<OutputState> state, SessionReports reports) {
  auto queue = std::make_shared<OutputQueue>();
  std::thread([name = "pty-reader-" + id, next = std::move(session.next), queue] {
    pty_daemon::name_this_thread(name);
    pty_daemon::Utf8StreamDecoder decoder;
    while (std::optional<ForeignPiece> piece = next()) {
      std::string text = pty_daemon::decode_utf8_stream(decoder, piece->text);
      if (piece->screen) text.insert(text.begin(), kScreenPiece);
      if (!text.empty() && !queue->push(std::move(text))) break;
    }
    queue->close();
  }).detach();
  std::thread(emit_in_process_output, "pty-output-" + id, queue, state, reports).detach();
  std::thread([name = "pty-waiter-" + id, wait_exit = std::move(session.wait_exit), state,
               reports] {
    pty_daemon::name_this_thread(name);
    std::optional<int32_t> code;
    Ending ending = Ending::Exit;
    try {
      code = wait_exit();
    } catch (const std::runtime_error&) {
      ending = Ending::Unknown;
    }
    finish_session(*state, code, reports, ending);
  }).detach();
}

std::shared_ptr<SessionPty> adopt_daemon_session(const std::string& id,
                                                 pty_daemon::DaemonAttachment attachment,
                                                 std::shared_ptr<OutputState> state,
                                                 SessionReports reports) {
  auto pty = std::make_shared<DaemonPty>(id, attachment);
  if (reports.input_refused) attachment.writer->refusals->listen(reports.input_refused);
  // The daemon numbers and keeps the output; each chunk is passed on with its number.
  std::thread([name = "pty-output-" + id, id, output = std::move(attachment.output), state,
               reports]() mutable {
    pty_daemon::name_this_thread(name);
    for (;;) {
      std::optional<pty_daemon::OutputChunk> chunk = output.recv();
      if (!chunk) break;
      if (chunk->kind == pty_daemon::ChunkKind::Resumed) {
        log::info(kLogTarget,
                  "terminal session " + id + " fell behind its daemon and attached again");
        continue;
      }
      {
        std::lock_guard lock(state->mutex);
        state->seq = chunk->seq;
      }
      if (chunk->kind == pty_daemon::ChunkKind::Screen && reports.screen) {
        reports.screen(chunk->seq, std::move(chunk->data));
      } else {
        reports.output(chunk->seq, std::move(chunk->data));
      }
    }
    mark_output_finished(*state);
  }).detach();
  // The daemon's exit comes after the session's last output was queued: it is reported once all
  // of that output was passed on.
  std::thread([name = "pty-waiter-" + id, exit = std::move(attachment.exit), state,
               reports]() mutable {
    pty_daemon::name_this_thread(name);
    std::optional<std::optional<int32_t>> code = exit.recv();
    finish_session(*state, code ? *code : std::nullopt, reports,
                   code ? Ending::Exit : Ending::Lost, true);
  }).detach();
  return pty;
}

}  // namespace vesk::desktop::terminal
