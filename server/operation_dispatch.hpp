// The worktree operations on the host: one visit over the operation declarations of rpc/. For
// every method: the registered-checkout check, then the method's own checks in order, then the
// shared body (`run`) or the host body the method names, and its result as the reply value.
#pragma once

#include <exception>

#include "rpc/message.hpp"
#include "rpc/operation.hpp"
#include "server/host_checkouts.hpp"

namespace vesk::server {

// The reply of one `worktree` request: a JSON value, or the failure every error becomes.
rpc::ResponseResult dispatch_operation(HostCheckouts& host, const rpc::RemoteCheckout& checkout,
                                       const rpc::Operation& op);

// The failure an error of a handler becomes: an answered failure unchanged, a checkout refusal
// as changeRefused, a core error by its own case, anything else as internal
// "background task failed: …".
rpc::RpcFailure failure_of_handler(const std::exception& error);

}  // namespace vesk::server
