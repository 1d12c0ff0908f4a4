// The host's checkout code behind the dispatch: the registered-checkout check, inspection,
// managed clones, worktree creation and landing, the unfinished-operation guard; and the
// worktree watch as a session stream.
#pragma once

#include "server/host_checkouts.hpp"
#include "server/stdio_session.hpp"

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

// Worktree watches through the host's watcher; terminal attachments and tunnels end at once.
class HostStreams final : public SessionStreams {
 public:
  void watch(const StreamContext& stream, const rpc::message::WatchSubscribe& subscribe) override;
};

}  // namespace vesk::server
