// A terminal attachment: the thread that joins one stream channel of the session to one session
// of the host's terminal daemon. Towards the desktop it sends the session's hooks the daemon kept,
// then its snapshot or the output after the desktop's last seq, its exit and its failures, each
// under the channel's credits; towards the daemon it passes the desktop's writes, resizes and
// kill, on a link of their own that the output link's cut-off does not touch. With this server's
// daemon release the output link is bounded end to end: writes give up after 5 seconds and at
// most 32 daemon messages wait for credit, after which the reader stops reading and the daemon
// drops the link as fallen behind; the attachment then opens a new link at once and goes on after
// the last output it sent (or from the daemon's snapshot).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pty_daemon/records.hpp"
#include "rpc/hook_report.hpp"
#include "server/stdio_session.hpp"

namespace vesk::server {

// The hook hub's part in one attachment: the hooks its agents report for the attachment's
// session, queued until the attachment forwards them on its channel.
class AttachmentHooks {
 public:
  virtual ~AttachmentHooks() = default;
  // Sends the queued hooks as `agentHook` events; false when the attachment must end (a hook
  // could not be sent, or one was lost to a full queue).
  virtual bool forward(SessionOutput& output) = 0;
  // Takes the attachment out of the hub and closes its queue; returns the hooks still queued.
  virtual std::vector<rpc::HookReport> leave() = 0;
};

// The session's hook hub as the attachments see it; attachments of a session without a hub
// forward no hooks but still replay those the daemon kept.
class AttachmentHub {
 public:
  virtual ~AttachmentHub() = default;
  // Routes the session's hooks and tool calls to the attachment on `channel`, in place of any
  // earlier attachment of the same session.
  virtual std::unique_ptr<AttachmentHooks> join(const std::string& session, uint32_t channel) = 0;
};

// Serves the attachment until the desktop detaches, the stream fails or the terminal ends; the
// daemon is the one serving `daemon_folder`. `hub` may be null.
void run_terminal_attachment(const StreamContext& stream,
                             const rpc::message::TerminalAttach& attach,
                             const std::filesystem::path& daemon_folder, AttachmentHub* hub);

// Whether the folder's `version` file names this server's daemon release (surrounding
// whitespace ignored); an unreadable file does not.
bool daemon_version_matches(const std::filesystem::path& daemon_folder);

// Sends the hooks the daemon kept for `session` as `agentHook` events, in order, skipping those
// that cannot be read. Once one cannot be sent, it and every later one go back to the daemon.
// True when every readable hook was sent.
bool replay_pending_hooks(const std::vector<pty_daemon::PendingEvent>& hooks, SessionOutput& output,
                          uint32_t channel, const std::string& session,
                          const std::filesystem::path& daemon_folder);

// Leaves a hook with the daemon (`event`), which keeps it for the session's next attachment.
// True when the daemon answered `ok`.
bool deliver_hook_to_daemon(const std::filesystem::path& daemon_folder, const std::string& session,
                            const std::string& harness, const core::json::Value& payload);

}  // namespace vesk::server
