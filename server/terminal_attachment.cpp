#include "server/terminal_attachment.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/agents/harness.hpp"
#include "core/text/trim.hpp"
#include "pty_daemon/client.hpp"
#include "pty_daemon/error.hpp"
#include "server/terminal_requests.hpp"

namespace vesk::server {
namespace fs = std::filesystem;
namespace daemon = pty_daemon;
namespace event = rpc::event;

namespace {

using namespace std::chrono_literals;

constexpr size_t kLinkQueueLimit = 32;
constexpr auto kLinkSendLimit = 5s;
constexpr auto kTakeWait = 2s;
constexpr auto kDaemonPoll = 50ms;

void complain(const char* line) {
  std::fprintf(stderr, "%s\n", line);
}

// Gives a hook back to the daemon, or says on standard error that it is lost.
void hand_back(const fs::path& daemon_folder, const std::string& session,
               const rpc::HookReport& report, const char* lost_line) {
  const std::string harness(core::agents::harness_key(report.harness));
  if (!deliver_hook_to_daemon(daemon_folder, session, harness, report.payload)) complain(lost_line);
}

// One attachment's state on its thread. The desktop's writes, resizes and kill go to the daemon on
// a link of their own, which the daemon's cut-off of the output link does not touch: input given
// while the output link is cut off and replaced reaches the terminal, in order.
class Attachment {
 public:
  Attachment(const StreamContext& stream, const rpc::message::TerminalAttach& attach,
             fs::path daemon_folder, AttachmentHub* hub)
      : stream_(stream),
        attach_(attach),
        session_(attach.session),
        folder_(std::move(daemon_folder)),
        hub_(hub) {}

  void run() {
    try {
      if (!connect()) return finish();
      if (hub_ != nullptr) hooks_ = hub_->join(session_, stream_.channel);
      if (start()) stream();
    } catch (const std::exception&) {
      // Whatever went wrong, the desktop attaches again after `streamFailed`.
      mark_failed();
    }
    leave();
    finish();
  }

 private:
  void open_link() {
    if (daemon_version_matches(folder_)) {
      link_ = daemon::connect_bounded_daemon_client(folder_, kLinkQueueLimit, kLinkSendLimit);
    } else {
      link_ = daemon::connect_daemon_client(folder_);
    }
  }

  // Opens the link; on failure tells the desktop why.
  bool connect() {
    try {
      open_link();
      return true;
    } catch (const std::exception& error) {
      post(event::TerminalError{session_,
                                "no session " + session_ + ": " + daemon::own_text(error)});
      return false;
    }
  }

  // Replays the kept hooks, sizes the terminal and asks for the output after the desktop's last
  // seq. False when the attachment ends here.
  bool start() {
    if (!send(daemon::request::Take{session_})) {
      mark_failed();
      return false;
    }
    daemon::Message answer;
    if (link_->messages.recv_for(kTakeWait, answer) == daemon::RecvStatus::Item) {
      if (const auto* kept = std::get_if<daemon::message::Events>(&answer)) {
        if (!replay_pending_hooks(kept->events, *stream_.output, stream_.channel, session_,
                                  folder_)) {
          mark_failed();
          return false;
        }
      }
    }
    if (attach_.cols != 0 && attach_.rows != 0) {
      send(daemon::request::Resize{session_, attach_.cols, attach_.rows});
    }
    if (!send(daemon::request::AttachAfter{session_, attach_.after_seq})) {
      post(event::TerminalError{session_, "no session " + session_});
      return false;
    }
    return true;
  }

  void stream() {
    bool retried = false;
    for (;;) {
      if (!gate_open()) return;
      if (hooks_ && !hooks_->forward(*stream_.output)) return mark_failed();
      ChannelInput input;
      switch (stream_.input->pop_for(0ms, input)) {
        case ChannelQueue::Wait::Closed:
          return;
        case ChannelQueue::Wait::Input:
          if (!pass(input)) return mark_failed();
          break;
        case ChannelQueue::Wait::Empty:
          break;
      }
      daemon::Message message;
      const daemon::RecvStatus status = link_->messages.recv_for(kDaemonPoll, message);
      if (status == daemon::RecvStatus::TimedOut) continue;
      if (status == daemon::RecvStatus::Disconnected) {
        // The daemon cut the link off (after its fell-behind notice, or by closing a link whose
        // writes stalled): a lost stream, not an end. A new link goes on after the last output
        // sent, unless the link ended before it brought anything.
        if (!heard_ || !reattach()) return mark_failed();
        continue;
      }
      heard_ = true;
      if (const std::string* error = daemon::error_text(message)) {
        if (*error == daemon::kFellBehind) continue;  // the link's last message
        if (!retried && send(daemon::request::Attach{session_})) {
          retried = true;
          continue;
        }
        post(event::TerminalError{session_, *error});
        return;
      }
      if (auto* snapshot = std::get_if<daemon::message::Snapshot>(&message)) {
        const uint32_t seq = snapshot->last_seq;
        if (!post(event::TerminalSnapshot{session_, std::move(snapshot->data), seq,
                                          snapshot->pid})) {
          return;
        }
        last_seq_ = seq;
      } else if (auto* output = std::get_if<daemon::message::Output>(&message)) {
        const uint32_t seq = output->seq;
        if (!post(event::TerminalOutput{session_, seq, std::move(output->data)})) return;
        last_seq_ = seq;
      } else if (const auto* exit = std::get_if<daemon::message::Exit>(&message)) {
        // Hooks of the terminal's last moments go out before its end.
        if (hooks_ && !hooks_->forward(*stream_.output)) return mark_failed();
        post(event::TerminalExit{session_, exit->code});
        return;
      } else if (const auto* kept = std::get_if<daemon::message::Events>(&message)) {
        if (!replay_pending_hooks(kept->events, *stream_.output, stream_.channel, session_,
                                  folder_)) {
          return mark_failed();
        }
      }
    }
  }

  // After the daemon cut the link off: a new link asks for the output after the last one sent
  // (the daemon answers with its snapshot when it no longer has it). False when the daemon cannot
  // be reached.
  bool reattach() {
    heard_ = false;
    link_.reset();
    try {
      open_link();
    } catch (const std::exception&) {
      return false;
    }
    if (!send(daemon::request::AttachAfter{session_, last_seq_})) return false;
    const std::string line = "terminal session " + session_ +
                             " fell behind the terminal daemon and attached again";
    complain(line.c_str());
    return true;
  }

  // Passes one input of the desktop to the daemon; false when it could not be sent.
  bool pass(const ChannelInput& input) {
    if (const auto* write = std::get_if<rpc::message::TerminalWrite>(&input)) {
      return request(daemon::request::Write{session_, write->data});
    }
    if (const auto* resize = std::get_if<rpc::message::TerminalResize>(&input)) {
      return request(daemon::request::Resize{session_, resize->cols, resize->rows});
    }
    if (std::holds_alternative<rpc::message::TerminalKill>(input)) {
      return request(daemon::request::Kill{session_});
    }
    return true;  // tunnel input has no meaning here
  }

  // Sends one request on the request link (its answers are read and dropped), opening it when
  // there is none or the last one broke; false when the daemon cannot be reached.
  bool request(const daemon::Request& request) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        if (!requests_) {
          requests_ = daemon::connect_daemon(folder_);
          daemon::spawn_link_drain(*requests_);
        }
        daemon::write_request_line(*requests_, request);
        return true;
      } catch (const std::exception&) {
        requests_.reset();
      }
    }
    return false;
  }

  bool send(daemon::Request request) {
    try {
      daemon::write_request_line(link_->link, request);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  bool post(rpc::ServerEvent event) {
    return post_session_event(*stream_.output, stream_.channel, std::move(event));
  }

  bool gate_open() {
    std::lock_guard guard(stream_.output->mutex);
    return stream_.output->gates.count(stream_.channel) != 0;
  }

  void mark_failed() {
    std::lock_guard guard(stream_.output->mutex);
    mark_stream_failed(*stream_.output, stream_.channel);
  }

  // Leaves the hub, giving the hooks still queued back to the daemon, and closes the link.
  void leave() {
    if (hooks_) {
      for (const rpc::HookReport& report : hooks_->leave()) {
        hand_back(folder_, session_, report,
                  "Could not return a pending hook to the terminal daemon");
      }
      hooks_.reset();
    }
    link_.reset();
    requests_.reset();
  }

  void finish() {
    stream_.input->close();
    finish_stream(*stream_.output, stream_.channel);
  }

  const StreamContext& stream_;
  const rpc::message::TerminalAttach& attach_;
  const std::string session_;
  const fs::path folder_;
  AttachmentHub* hub_;
  std::unique_ptr<AttachmentHooks> hooks_;
  std::optional<daemon::DaemonClient> link_;
  std::optional<daemon::DaemonLink> requests_;
  uint32_t last_seq_ = attach_.after_seq;  // of the last output sent to the desktop
  bool heard_ = true;  // the link brought a message (the first link is given one more)
};

}  // namespace

bool daemon_version_matches(const fs::path& daemon_folder) {
  std::ifstream in(daemon_folder / "version", std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return !in.bad() && core::text::trim(text.str()) == kDaemonVersion;
}

bool deliver_hook_to_daemon(const fs::path& daemon_folder, const std::string& session,
                            const std::string& harness, const core::json::Value& payload) {
  return daemon::deliver_hook_to_daemon(daemon_folder, session, harness,
                                        core::json::to_string(payload), daemon::kDaemonAnswerLimit);
}

bool replay_pending_hooks(const std::vector<daemon::PendingEvent>& hooks, SessionOutput& output,
                          uint32_t channel, const std::string& session,
                          const fs::path& daemon_folder) {
  bool sending = true;
  for (const daemon::PendingEvent& kept : hooks) {
    const std::optional<core::agents::HarnessId> harness =
        core::agents::parse_harness_id(kept.harness);
    if (!harness) continue;
    rpc::HookReport report{*harness, {}};
    try {
      report.payload = core::json::parse(kept.payload);
    } catch (const std::exception&) {
      continue;
    }
    if (sending && post_session_event(output, channel, event::AgentHook{session, report})) continue;
    sending = false;
    hand_back(daemon_folder, session, report,
              "Could not return a replayed hook to the terminal daemon");
  }
  return sending;
}

void run_terminal_attachment(const StreamContext& stream,
                             const rpc::message::TerminalAttach& attach,
                             const fs::path& daemon_folder, AttachmentHub* hub) {
  Attachment(stream, attach, daemon_folder, hub).run();
}

}  // namespace vesk::server
