// The app error of a database step of the worktree operations.
#pragma once

#include <string>
#include <string_view>

#include "desktop/ipc/ipc_error.hpp"
#include "desktop/persistence/app_database_error.hpp"

namespace vesk::desktop::worktrees {

// Runs a database step, turning its failure into the app error of kind storage, its message
// preceded by `context` ("" for none): a step after git changed a worktree says so there.
template <class Body>
auto with_storage_error(std::string_view context, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const persistence::AppDatabaseError& e) {
    throw ipc::AppError(ipc::IpcErrorKind::Storage, std::string(context) + e.what());
  }
}

}  // namespace vesk::desktop::worktrees
