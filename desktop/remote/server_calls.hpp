// The one way to ask a host's vesk-server for something: `call_server<Result>` gives the call a
// request ID and a deadline of 260 seconds, reuses or opens the host's link, and reads the answer
// as the caller's result type. A call whose link broke is sent again under the same request ID,
// every 2 seconds for at most 30, but only to a server that reports the same journal: that server
// answers the repeat from its journal instead of running it twice.
//
//   auto checkout = call_server<rpc::RemoteCheckout>(entry, rpc::request::Inspect{path});
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/agent_forms/small_forms.hpp"
#include "core/json/json.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/remote/host_server_entry.hpp"
#include "rpc/null_result.hpp"
#include "rpc/operation.hpp"
#include "rpc/remote_checkout.hpp"
#include "rpc/request.hpp"

namespace vesk::desktop::remote {

inline constexpr auto kCallDeadline = std::chrono::seconds(260);
inline constexpr auto kRetryWindow = std::chrono::seconds(30);
inline constexpr auto kRetryPause = std::chrono::seconds(2);
// A `preparePrompt` answer without its path.
inline constexpr std::string_view kNoPromptPath = "The host did not return a prompt path";

// The `preparePrompt` answer read as its form; nothing when it does not read so.
std::optional<core::agent_forms::Prompt> read_prompt_answer(const core::json::Value& answer);

// The answer's JSON value. Throws ServerConnectionError.
core::json::Value call_server_value(HostServerEntry& entry, const rpc::Request& request);

// The answer read as `Result`. Throws ServerConnectionError (InvalidResponse when the answer does
// not read as `Result`).
template <class Result>
Result call_server(HostServerEntry& entry, const rpc::Request& request) {
  const core::json::Value value = call_server_value(entry, request);
  try {
    return core::json::from_value<Result>(value);
  } catch (const core::json::Error& error) {
    throw ServerConnectionError::invalid_response(error.message());
  }
}

// The front end's error for a failed call: a failure the server answered keeps its kind, every
// other failure is `internal`; the message is the error's text.
ipc::AppError app_error_of(const ServerConnectionError& error);

// A worktree operation on the checkout, answered with text or with nothing. Throws ipc::AppError.
std::string call_worktree_text(HostServerEntry& entry, const rpc::RemoteCheckout& checkout,
                               rpc::Operation operation);
void call_worktree_unit(HostServerEntry& entry, const rpc::RemoteCheckout& checkout,
                        rpc::Operation operation);

}  // namespace vesk::desktop::remote
