#include "pty_daemon/desktop_calls.hpp"

#include <limits>
#include <thread>

#include "pty_daemon/error.hpp"
#include "pty_daemon/thread_name.hpp"

namespace vesk::pty_daemon {
namespace {

constexpr auto kAttachWait = std::chrono::seconds(5);
constexpr auto kTakeWait = std::chrono::seconds(2);
constexpr auto kUsageWait = std::chrono::seconds(2);

// Moves an attached session's messages into its output and exit channels.
void pump_attached_output(Receiver<Message> messages, Sender<std::string> output,
                          Sender<std::optional<int32_t>> exit) {
  name_this_thread("daemon-attach");
  for (;;) {
    std::optional<Message> message = messages.recv();
    if (!message) break;
    if (auto* out = std::get_if<message::Output>(&*message)) {
      if (!output.send(std::move(out->data))) break;
    } else if (auto* ended = std::get_if<message::Exit>(&*message)) {
      exit.send(ended->code);
      return;
    }
  }
  exit.send(std::nullopt);
}

}  // namespace

void write_daemon_request(const DaemonLink& link, const Request& request) {
  write_request_line(link, request);
}

std::pair<DaemonLink, Receiver<Message>> open_daemon_link(const std::filesystem::path& folder) {
  DaemonLink link = connect_daemon(folder);
  Receiver<Message> messages = spawn_link_reader(link);
  return {std::move(link), std::move(messages)};
}

DaemonAttachment attach_daemon_session(const std::filesystem::path& folder, const std::string& id,
                                       uint16_t cols, uint16_t rows) {
  auto [link, messages] = open_daemon_link(folder);
  write_daemon_request(link, request::Attach{id});
  message::Snapshot snapshot;
  for (;;) {
    Message message;
    const RecvStatus status = messages.recv_for(kAttachWait, message);
    if (status == RecvStatus::TimedOut) {
      throw DaemonError(DaemonError::Kind::TimedOut,
                        "the daemon did not answer: timed out waiting on channel");
    }
    if (status == RecvStatus::Disconnected) {
      throw DaemonError(DaemonError::Kind::UnexpectedEof,
                        "the daemon did not answer: channel is empty and sending half is closed");
    }
    if (auto* snap = std::get_if<message::Snapshot>(&message)) {
      snapshot = std::move(*snap);
      break;
    }
    if (const std::string* error = error_text(message)) {
      throw DaemonError(DaemonError::Kind::Refused, *error);
    }
  }
  auto session = std::make_shared<AttachedSession>(id, std::move(link));
  auto [output_tx, output_rx] = make_channel<std::string>();
  auto [exit_tx, exit_rx] = make_channel<std::optional<int32_t>>();
  if (!snapshot.data.empty()) output_tx.send(std::move(snapshot.data));
  std::thread(pump_attached_output, std::move(messages), std::move(output_tx), std::move(exit_tx))
      .detach();
  auto size = std::make_shared<SessionSize>();
  size->session = session;
  size->cols = cols;
  size->rows = rows;
  return DaemonAttachment{snapshot.pid, size, std::move(output_rx), session, session,
                          std::move(exit_rx)};
}

std::vector<PendingEvent> take_pending_events(const std::filesystem::path& folder,
                                              const std::string& session) {
  try {
    auto [link, messages] = open_daemon_link(folder);
    write_daemon_request(link, request::Take{session});
    for (;;) {
      Message message;
      if (messages.recv_for(kTakeWait, message) != RecvStatus::Item) return {};
      if (auto* events = std::get_if<message::Events>(&message)) return std::move(events->events);
      if (error_text(message)) return {};
    }
  } catch (const DaemonError&) {
    return {};
  }
}

ProbeOutcome probe_daemon(DaemonHost& host) {
  std::lock_guard lock(host.mutex);
  if (!host.last_start) return ProbeOutcome::Untried;
  try {
    connect_daemon(host.folder);
    return ProbeOutcome::Reachable;
  } catch (const DaemonError&) {
    return ProbeOutcome::Unreachable;
  }
}

std::optional<DaemonUsageTotals> read_daemon_usage(const std::filesystem::path& folder) {
  try {
    return query_daemon_usage(folder, kUsageWait);
  } catch (const DaemonError&) {
    return std::nullopt;
  }
}

std::optional<uint32_t> daemon_memory_mib(DaemonHost* host) {
  if (host == nullptr) return std::nullopt;
  const auto usage = read_daemon_usage(host->folder);
  if (!usage) return std::nullopt;
  const uint64_t mib = usage->memory_kib / 1024;
  return mib > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(mib);
}

}  // namespace vesk::pty_daemon
