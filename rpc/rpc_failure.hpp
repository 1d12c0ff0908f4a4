// What vesk-server answers when it cannot carry out a request: {"Err": RpcFailure}. The kind is
// the core's failure kind (23 kinds in wire order, each spelled like the front end's IpcErrorKind
// of the same name); the message is for the person and may be empty.
//
// Server side: `rpc_failure_of(error)` turns any error a handler threw into the failure.
// Desktop side: a call answered with a failure throws `RpcFailureError`; `ipc_error_of_call`
// turns any failed call into the front end's error kind name and message.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/failure/failure.hpp"
#include "core/json/json.hpp"

namespace vesk::rpc {

using RpcFailureKind = core::FailureKind;

struct RpcFailure {
  RpcFailureKind kind = RpcFailureKind::Internal;
  std::string message;
  bool operator==(const RpcFailure&) const = default;
};
VESK_JSON_RECORD(RpcFailure,
    .module("vesk_server::rpc").fields(VESK_FIELD(kind), VESK_FIELD(message)))

// The failure of any error a handler threw: the kind its case selects and its display text.
RpcFailure rpc_failure_of(const std::exception& error);

// A remote call that the server answered with a failure. Shown as text, it is the message alone.
class RpcFailureError : public std::exception {
 public:
  explicit RpcFailureError(RpcFailure failure) : failure_(std::move(failure)) {}
  const RpcFailure& failure() const { return failure_; }
  const char* what() const noexcept override { return failure_.message.c_str(); }

 private:
  RpcFailure failure_;
};

// The front end's error for a failed remote worktree call: the IpcErrorKind name and message.
struct IpcErrorParts {
  std::string kind;
  std::string message;
  bool operator==(const IpcErrorParts&) const = default;
};

// A failure the server answered keeps its kind name and message unchanged.
IpcErrorParts ipc_error_of_failure(const RpcFailure& failure);
// Any failed call: an `RpcFailureError` as above; every other error (the connection's own
// failures, an answer that does not decode) is kind `internal` with the error's text.
IpcErrorParts ipc_error_of_call(const std::exception& error);

// What answers a worktree operation whose body this program does not have yet.
inline constexpr std::string_view kNotHandledText = "this program does not handle that yet";

class NotHandledError : public std::exception {
 public:
  const char* what() const noexcept override { return kNotHandledText.data(); }
};

}  // namespace vesk::rpc
