#include "rpc/rpc_failure.hpp"

namespace vesk::rpc {

RpcFailure rpc_failure_of(const std::exception& error) {
  core::Failure failure = core::failure_of(error);
  return RpcFailure{failure.kind, std::move(failure.message)};
}

IpcErrorParts ipc_error_of_failure(const RpcFailure& failure) {
  return IpcErrorParts{std::string(core::failure_kind_name(failure.kind)), failure.message};
}

IpcErrorParts ipc_error_of_call(const std::exception& error) {
  if (const auto* answered = dynamic_cast<const RpcFailureError*>(&error)) {
    return ipc_error_of_failure(answered->failure());
  }
  return IpcErrorParts{std::string(core::failure_kind_name(RpcFailureKind::Internal)),
                       error.what()};
}

}  // namespace vesk::rpc
