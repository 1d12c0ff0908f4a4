#include "desktop/watching/worktree_events.hpp"

#include "desktop/ipc/events.hpp"

namespace vesk::desktop::watching {
namespace {

template <class Payload>
void emit_ignoring_failure(ipc::AppHandle& app, const Payload& payload) {
  try {
    ipc::emit(app, payload);
  } catch (const std::exception&) {
    // At shutdown the registry may be gone already; the event is then of no interest.
  }
}

}  // namespace

WorktreeChanged worktree_changed_of(const core::watch::WorktreeWatchReport& report) {
  return WorktreeChanged{report.path, report.directories, report.everything, report.git};
}

void emit_worktree_changed(ipc::AppHandle& app, const WorktreeChanged& event) {
  emit_ignoring_failure(app, event);
}

void emit_worktree_changes_changed(ipc::AppHandle& app,
                                   const core::watch::WorktreeChangesChanged& event) {
  emit_ignoring_failure(app, event);
}

}  // namespace vesk::desktop::watching
