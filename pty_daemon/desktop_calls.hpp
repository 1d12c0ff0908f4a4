// The desktop program's calls on the daemon: creating and attaching to sessions (launching the
// daemon when none answers), the one-off exchanges (list, kill, single requests, shutdown),
// collecting the hook events the daemon kept, checking that it answers and reading its resource
// use. Each call opens its own link, except a created or attached session, whose links (one for
// its output, one for its requests) stay with it. Every wait for the daemon is bounded; a daemon
// that answers late while its process lives is asked again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pty_daemon/channel.hpp"
#include "pty_daemon/client.hpp"
#include "pty_daemon/error.hpp"

namespace vesk::pty_daemon {

// Writes one request as one JSON line to the link.
void write_daemon_request(const DaemonLink& link, const Request& request);

enum class StartOutcome { Succeeded, Failed };

// The desktop's handle on its daemon: the folder, the program to launch as the daemon (none when
// the running executable is unknown), whether sessions use the daemon at all (asked anew at each
// start) and the outcome of the last attempt to start a session through the daemon.
struct DaemonHost {
  explicit DaemonHost(std::filesystem::path f,
                      std::optional<std::filesystem::path> p = std::nullopt,
                      std::function<bool()> enabled = [] { return true; })
      : folder(std::move(f)), program(std::move(p)), daemon_enabled(std::move(enabled)) {}

  void record_start(StartOutcome outcome) {
    std::lock_guard lock(mutex);
    last_start = outcome;
  }

  const std::filesystem::path folder;
  const std::optional<std::filesystem::path> program;
  const std::function<bool()> daemon_enabled;
  std::mutex mutex;
  std::optional<StartOutcome> last_start;
};

// The daemon's answers to a session's writes, told to whoever listens: the text of a write it
// refused, once for a run of refusals that ends at a write it carried out.
class WriteRefusals {
 public:
  void listen(std::function<void(std::string)> told);
  // The answer to one write: ok, or an error.
  void answered(const Message& answer);

 private:
  std::mutex mutex_;
  std::function<void(std::string)> told_;
  bool refusing_ = false;
};

// The requests sent on one request link that wait for their answers, oldest first: whether each
// is a write. The daemon answers each request line once, in order.
struct AwaitedAnswers {
  explicit AwaitedAnswers(std::shared_ptr<WriteRefusals> r) : refusals(std::move(r)) {}
  std::mutex mutex;
  std::deque<bool> writes;
  const std::shared_ptr<WriteRefusals> refusals;
};

struct RequestLink {
  DaemonLink link;
  std::shared_ptr<AwaitedAnswers> awaited;
};

// The links of one attached session. Its output comes on the attached link, which the daemon cuts
// off when its reader falls behind and which is then replaced by a new one attached again. Every
// request for the session (input, size, kill) goes on a link of its own that no cut-off touches,
// one line at a time under the lock: keys typed while the output link is replaced reach the
// program, in order. A request does not wait for its answer; the link's reader pairs the answers
// with the requests and tells the refused writes.
struct AttachedSession {
  AttachedSession(std::filesystem::path f, std::string i, DaemonLink l)
      : folder(std::move(f)), id(std::move(i)), link(std::move(l)) {}

  // Throws `DaemonError` when the daemon cannot be reached.
  void send(const Request& request);

  void replace(DaemonLink fresh) {
    std::lock_guard guard(lock);
    link = std::move(fresh);
  }

  const std::filesystem::path folder;
  const std::string id;
  std::mutex lock;
  DaemonLink link;                      // the attached link
  std::optional<RequestLink> requests;  // opened at the attach, or again at the next request
  const std::shared_ptr<WriteRefusals> refusals = std::make_shared<WriteRefusals>();
};

struct SessionSize {
  std::shared_ptr<AttachedSession> session;
  std::mutex lock;
  uint16_t cols = 0;
  uint16_t rows = 0;
};

enum class ChunkKind {
  Output,   // one batch of the session's output
  Screen,   // the whole screen (after a reset once output was shown): it replaces what was shown
  Resumed,  // no text: the daemon cut the link off as fallen behind and it attached again
};

// One piece of a session's output with the daemon's number of its last output (the snapshot's
// `last_seq` for a screen).
struct OutputChunk {
  uint32_t seq = 0;
  std::string data;
  ChunkKind kind = ChunkKind::Output;
};

// Resets the screen ahead of a snapshot's text.
inline constexpr std::string_view kScreenReset = "\x1b" "c";

// The output of an attached session on its way to whoever shows it, bounded in bytes. Once it
// holds more than its limit the backlog is dropped whole: the reader then gets one fresh screen
// (asked of the daemon when it gets there, and waited for, past a receive's time-out, while a
// daemon that answers late lives) and the output after it. Closes once the session ended or its
// link is lost, after what was queued.
class AttachedOutput {
 public:
  using ScreenSource = std::function<std::optional<OutputChunk>()>;
  struct State;

  explicit AttachedOutput(std::shared_ptr<State> state) : state_(std::move(state)) {}
  AttachedOutput(AttachedOutput&&) noexcept = default;
  AttachedOutput& operator=(AttachedOutput&&) noexcept = default;
  ~AttachedOutput();

  // The next chunk, waiting without limit; none once closed and all was taken.
  std::optional<OutputChunk> recv();
  RecvStatus recv_for(std::chrono::milliseconds timeout, OutputChunk& out);

 private:
  std::shared_ptr<State> state_;
};

struct AttachedOutput::State {
  State(size_t bytes_limit, ScreenSource screen)
      : limit(bytes_limit), fresh_screen(std::move(screen)) {}
  // False once the reader is gone.
  bool push(OutputChunk chunk);
  void close();

  const size_t limit;
  const ScreenSource fresh_screen;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<OutputChunk> items;
  size_t bytes = 0;
  bool stale = false;  // a backlog was dropped: a fresh screen comes first
  std::optional<uint32_t> floor;  // output up to this number is in the screen already
  bool closed = false;
  bool reader_gone = false;
  uint64_t dropped = 0;  // backlogs dropped so far
};

// How many bytes of output wait for a slow reader before the backlog is dropped.
inline constexpr size_t kAttachedOutputLimit = 4u << 20;

struct DaemonAttachment {
  std::optional<uint32_t> pid;
  std::shared_ptr<SessionSize> size;
  AttachedOutput output;  // in order, the snapshot's first (as a screen)
  std::shared_ptr<AttachedSession> writer;
  std::shared_ptr<AttachedSession> killer;
  // One exit code (none when it is unknown), sent after the last output was queued; closed
  // without one when the link is lost (the daemon went away).
  Receiver<std::optional<int32_t>> exit;
};

// Whether a failure to reach the daemon only means it answers late: it accepted the connection
// but did not answer in time, and its process still holds the folder. Such a daemon is asked
// again; one that is gone or refuses is not.
bool daemon_answers_late(const std::filesystem::path& folder, const DaemonError& failure);

// Connects and starts the link's reader. Throws `DaemonError`.
std::pair<DaemonLink, Receiver<Message>> open_daemon_link(const std::filesystem::path& folder);

// Attaches to the session; throws `DaemonError` whose text is the failure ("no session s1",
// "the daemon did not answer: timed out waiting on channel", ...). The attachment's size is the
// one the snapshot reports (the terminal's), `cols` x `rows` from a daemon that reports none.
DaemonAttachment attach_daemon_session(const std::filesystem::path& folder, const std::string& id,
                                       uint16_t cols, uint16_t rows,
                                       size_t output_limit = kAttachedOutputLimit);

// Attaches on an open link to the daemon of `folder` whose reader is `messages`: writes `attach`
// and waits for the snapshot. The size as for `attach_daemon_session`. When the daemon cuts the
// link off (as fallen behind), a new link attaches again at once, asking for the output after the
// last batch passed on (or taking the snapshot as a fresh screen when the daemon no longer has
// it). Only the daemon's `exit` ends the attachment; it is lost when the daemon cannot be reached
// or no longer has the session.
DaemonAttachment attach_on_link(const std::filesystem::path& folder, DaemonLink link,
                                Receiver<Message> messages, const std::string& id, uint16_t cols,
                                uint16_t rows, size_t output_limit = kAttachedOutputLimit);

// What a new daemon session runs: folder, program and arguments, the extra environment in order
// (after COLORTERM and TERM_PROGRAM), and its size.
struct SessionStart {
  std::string cwd;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  uint16_t cols = 80;
  uint16_t rows = 24;
};

// Has the daemon create the session `id` (waiting up to 5 seconds for `created`) and attaches to
// it on the same link. Throws `DaemonError` with the reason.
DaemonAttachment spawn_daemon_session(const std::filesystem::path& folder, const std::string& id,
                                      const SessionStart& start);

// The session through the daemon, launching the daemon (from the checked copy of the host's
// program) when none can create it, and waiting up to 3 seconds for it; none when the daemon is
// off or cannot serve (the caller then runs the session itself). Records the outcome in the host.
std::optional<DaemonAttachment> open_daemon_session(DaemonHost& host, const std::string& id,
                                                    const SessionStart& start);

// The one-session mode: a session marked as started outside the app, 80x24, in `cwd`, running
// `shell` with its arguments, the command typed when given. Launches the daemon when none
// answers. Returns the new id; throws `DaemonError`.
std::string start_outside_session(DaemonHost& host, const std::string& cwd,
                                  const std::string& shell, const std::vector<std::string>& args,
                                  const std::optional<std::string>& command);

// The ids the daemon holds; none when it cannot be asked.
std::optional<std::vector<std::string>> list_daemon_sessions(DaemonHost& host);

// Sessions started outside the app; none when the daemon cannot be asked or refuses.
std::optional<std::vector<OutsideSession>> list_outside_sessions(DaemonHost& host);

// True when the daemon answered `ok` to `adopt`.
bool adopt_outside_session(DaemonHost& host, const std::string& id);

// One `kill` per id, in order; no reply is read and failures are ignored.
void kill_daemon_sessions(DaemonHost& host, const std::vector<std::string>& ids);

// One request answered with `ok`; the failure's text otherwise.
std::optional<std::string> send_daemon_request(DaemonHost& host, const Request& request);

// A fresh snapshot of the session (text and the daemon's number of its last output).
message::Snapshot daemon_snapshot(const std::filesystem::path& folder, const std::string& id);

// True when the folder's `version` file holds exactly this program's daemon release.
bool daemon_version_is_current(const DaemonHost& host);

// Asks the daemon to end and waits up to 3 seconds for its folder lock to be free.
void shutdown_daemon(DaemonHost& host);

// The session's kept hook events, oldest first; empty on any failure.
std::vector<PendingEvent> take_pending_events(const std::filesystem::path& folder,
                                              const std::string& session);

enum class ProbeOutcome { Untried, Reachable, Unreachable };

// Untried before any start attempt; else whether a connection and hello succeed.
ProbeOutcome probe_daemon(DaemonHost& host);

// The usage totals within 2 seconds; none on any failure.
std::optional<DaemonUsageTotals> read_daemon_usage(const std::filesystem::path& folder);

// The daemon's memory in MiB; none without a host or when the usage cannot be read.
std::optional<uint32_t> daemon_memory_mib(DaemonHost* host);

}  // namespace vesk::pty_daemon
