#include "server/managed_checkouts.hpp"

#include <chrono>

#include "server/host/checkout_error.hpp"
#include "server/host/checkout_guards.hpp"
#include "server/host/checkout_inspection.hpp"
#include "server/host/checkout_membership.hpp"
#include "server/host/managed_checkout.hpp"
#include "server/host/watch_subscription.hpp"
#include "server/host/worktree_creation.hpp"
#include "server/host/worktree_landing.hpp"
#include "server/port_tunnel.hpp"

namespace vesk::server {

namespace {

// Runs `work`, turning the host's errors into the failures they are answered with.
template <class Work>
auto answered(Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const rpc::RpcFailureError&) {
    throw;
  } catch (const std::exception& error) {
    if (auto failure = host::host_failure_of(error)) throw rpc::RpcFailureError(*failure);
    throw;
  }
}

}  // namespace

std::string ManagedCheckouts::belongs(const rpc::RemoteCheckout& checkout) {
  return answered([&] { return host::checkout_belongs(checkout).string(); });
}

rpc::RemoteCheckout ManagedCheckouts::inspect(const rpc::request::Inspect& request) {
  return answered([&] { return host::inspect_checkout(request.path); });
}

rpc::RemoteCheckout ManagedCheckouts::clone(const rpc::request::Clone& request) {
  return answered([&] {
    return host::prepare_checkout(host::PrepareRequest{request.origin, {}, {}, {}});
  });
}

rpc::RemoteCheckout ManagedCheckouts::bootstrap(const rpc::request::Bootstrap& request) {
  return answered([&] {
    return host::prepare_checkout(host::PrepareRequest{request.origin, request.published_base,
                                                       request.expected_base, request.branch});
  });
}

rpc::RemoteCheckout ManagedCheckouts::create_worktree(const std::string& root,
                                                      const rpc::operation::CreateWorktree& op) {
  return answered([&] { return host::handle_create_worktree(root, op.path, op.branch); });
}

std::string ManagedCheckouts::land(const rpc::RemoteCheckout& checkout, const std::string& root,
                                   const rpc::operation::Land& op) {
  return answered([&] { return host::land_worktree(op.from, checkout, root); });
}

void ManagedCheckouts::check_no_git_operation(const std::string& root) {
  answered([&] { host::check_no_git_operation(root); });
}

void HostStreams::watch(const StreamContext& stream,
                        const rpc::message::WatchSubscribe& subscribe) {
  host::run_worktree_watcher(
      subscribe.path,
      [&](const rpc::ServerEvent& event) {
        return post_session_event(*stream.output, stream.channel, event);
      },
      [&] {
        // Input has no meaning on a watch channel: it is taken and dropped, so none piles up.
        ChannelInput ignored;
        ChannelQueue::Wait got;
        while ((got = stream.input->pop_for(std::chrono::milliseconds(0), ignored)) ==
               ChannelQueue::Wait::Input) {
        }
        return got == ChannelQueue::Wait::Closed;
      });
}

void HostStreams::terminal(const StreamContext& stream,
                           const rpc::message::TerminalAttach& attach) {
  run_terminal_attachment(stream, attach, daemon_folder_, hub_);
}

void HostStreams::tunnel(const StreamContext& stream, const rpc::message::TunnelOpen& open) {
  run_port_tunnel(stream, open);
}

}  // namespace vesk::server
