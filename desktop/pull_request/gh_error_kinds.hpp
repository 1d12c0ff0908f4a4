// The front-end kinds of the GitHub CLI's failures that the shared core has no kind for: a
// refused name, an existing repository and an existing remote. Every command whose body runs gh
// on this machine answers them so; other failures pass unchanged (a remote target's failures
// arrive as app errors already).
#pragma once

#include "core/pull_request/run_gh.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::pull_request {

template <class F>
auto with_gh_kinds(F&& body) {
  namespace pr = core::pull_request;
  try {
    return body();
  } catch (const pr::GhError& e) {
    switch (e.kind()) {
      case pr::GhError::Kind::InvalidName:
        throw ipc::AppError(ipc::IpcErrorKind::InvalidRepoName, e.message());
      case pr::GhError::Kind::RepositoryExists:
        throw ipc::AppError(ipc::IpcErrorKind::RemoteNameTaken, e.message());
      case pr::GhError::Kind::RemoteExists:
        throw ipc::AppError(ipc::IpcErrorKind::RemoteAlreadyExists, e.message());
      default:
        throw;
    }
  }
}

}  // namespace vesk::desktop::pull_request
