// The host's checkout code behind the dispatch: the registered-checkout check, inspection,
// managed clones, worktree creation and landing, the unfinished-operation guard; and the
// worktree watch as a session stream.
#pragma once

#include "server/host_checkouts.hpp"
#include "server/stdio_session.hpp"
#include "server/terminal_attachment.hpp"
#include "server/terminal_requests.hpp"

namespace vesk::server {

class ManagedCheckouts final : public HostCheckouts {
 public:
  std::string belongs(const rpc::RemoteCheckout& checkout) override;
  rpc::RemoteCheckout inspect(const rpc::request::Inspect& request) override;
  rpc::RemoteCheckout clone(const rpc::request::Clone& request) override;
  rpc::RemoteCheckout bootstrap(const rpc::request::Bootstrap& request) override;
  rpc::RemoteCheckout create_worktree(const std::string& root,
                                      const rpc::operation::CreateWorktree& op) override;
  std::string land(const rpc::RemoteCheckout& checkout, const std::string& root,
                   const rpc::operation::Land& op) override;
  void check_no_git_operation(const std::string& root) override;
};

// The host's streams: worktree watches through its watcher, terminal attachments to the terminal
// daemon serving `daemon_folder` (with the session's hook hub, when one runs) and port tunnels
// to its loopback services.
class HostStreams final : public SessionStreams {
 public:
  explicit HostStreams(std::filesystem::path daemon_folder = terminal_daemon_folder(),
                       AttachmentHub* hub = nullptr)
      : daemon_folder_(std::move(daemon_folder)), hub_(hub) {}
  void watch(const StreamContext& stream, const rpc::message::WatchSubscribe& subscribe) override;
  void terminal(const StreamContext& stream, const rpc::message::TerminalAttach& attach) override;
  void tunnel(const StreamContext& stream, const rpc::message::TunnelOpen& open) override;

 private:
  std::filesystem::path daemon_folder_;
  AttachmentHub* hub_;
};

}  // namespace vesk::server
