#include "desktop/remote/server_calls.hpp"

#include <thread>

#include "rpc/rpc_failure.hpp"

namespace vesk::desktop::remote {
namespace {

// Whether a failed connect is worth waiting out within the retry window.
bool passing(const ServerConnectionError& error) {
  switch (error.kind()) {
    case ConnectionErrorKind::Io:
    case ConnectionErrorKind::Disconnected:
    case ConnectionErrorKind::TimedOut:
    case ConnectionErrorKind::Remembered:
      return true;
    case ConnectionErrorKind::Install:
      return !error.unsupported_install();
    default:
      return false;
  }
}

// Sends the call again after its link broke, only to a server with the same journal.
core::json::Value retry_after_reconnect(HostServerEntry& entry, const rpc::Request& request,
                                        const core::json::Uuid& id, Clock::time_point deadline,
                                        const core::json::Uuid& journal) {
  const auto window_end = std::min(deadline, Clock::now() + kRetryWindow);
  for (;;) {
    std::shared_ptr<Connection> connection;
    try {
      connection = connect_server(entry, false);
    } catch (const ServerConnectionError& error) {
      if (!passing(error)) throw;
    }
    if (connection) {
      // A server with another journal would run the request a second time.
      if (!(connection->journal == journal)) throw ServerConnectionError::disconnected();
      try {
        return send_and_wait(*connection, id, request, deadline);
      } catch (const ServerConnectionError& error) {
        if (error.kind() != ConnectionErrorKind::Disconnected) throw;
        drop_connection(*connection);
      }
    }
    if (window_end - Clock::now() <= kRetryPause) throw ServerConnectionError::disconnected();
    std::this_thread::sleep_for(kRetryPause);
  }
}

rpc::request::Worktree worktree_request(const rpc::RemoteCheckout& checkout,
                                        rpc::Operation operation) {
  return rpc::request::Worktree{checkout, std::move(operation)};
}

}  // namespace

std::optional<core::agent_forms::Prompt> read_prompt_answer(const core::json::Value& answer) {
  try {
    return core::json::from_value<core::agent_forms::Prompt>(answer);
  } catch (const core::json::Error&) {
    return std::nullopt;
  }
}

core::json::Value call_server_value(HostServerEntry& entry, const rpc::Request& request) {
  const core::json::Uuid id = core::json::Uuid::v4();
  const auto deadline = Clock::now() + kCallDeadline;
  auto connection = connect_server(entry, false);
  try {
    return send_and_wait(*connection, id, request, deadline);
  } catch (const ServerConnectionError& error) {
    if (error.kind() != ConnectionErrorKind::Disconnected) throw;
  }
  drop_connection(*connection);
  return retry_after_reconnect(entry, request, id, deadline, connection->journal);
}

ipc::AppError app_error_of(const ServerConnectionError& error) {
  if (error.kind() == ConnectionErrorKind::Remote && error.failure()) {
    const rpc::IpcErrorParts parts = rpc::ipc_error_of_failure(*error.failure());
    try {
      return ipc::AppError(core::json::from_value<ipc::IpcErrorKind>(core::json::Value(parts.kind)),
                           parts.message);
    } catch (const core::json::Error&) {
    }
  }
  return ipc::AppError(ipc::IpcErrorKind::Internal, error.message());
}

std::string call_worktree_text(HostServerEntry& entry, const rpc::RemoteCheckout& checkout,
                               rpc::Operation operation) {
  try {
    return call_server<std::string>(entry, worktree_request(checkout, std::move(operation)));
  } catch (const ServerConnectionError& error) {
    throw app_error_of(error);
  }
}

void call_worktree_unit(HostServerEntry& entry, const rpc::RemoteCheckout& checkout,
                        rpc::Operation operation) {
  try {
    call_server<rpc::NullResult>(entry, worktree_request(checkout, std::move(operation)));
  } catch (const ServerConnectionError& error) {
    throw app_error_of(error);
  }
}

}  // namespace vesk::desktop::remote
