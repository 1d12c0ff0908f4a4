#include "desktop/worktrees/worktree_area.hpp"

#include "desktop/changes/changes_commands.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/files/files_commands.hpp"
#include "desktop/watching/watch_commands.hpp"
#include "desktop/watching/worktree_events.hpp"
#include "desktop/worktrees/known_worktrees.hpp"
#include "desktop/worktrees/worktree_commands.hpp"
#include "desktop/worktrees/worktree_created.hpp"
#include "desktop/worktrees/worktree_service.hpp"

namespace vesk::desktop::worktrees {

void register_worktree_area_commands(ipc::CommandTable& table) {
  files::register_files_commands(table);
  changes::register_changes_commands(table);
  register_worktree_commands(table);
  watching::register_watch_commands(table);
}

void declare_worktree_area_events(ipc::EventRegistry& registry) {
  registry.record<watching::WorktreeChanged>();
  registry.record<core::watch::WorktreeChangesChanged>();
  registry.record<WorktreeCreated>();
}

void manage_worktree_area_states(ipc::AppHandle& app,
                                 std::shared_ptr<persistence::AppDatabase> database) {
  auto known = std::make_shared<KnownWorktrees>();
  auto service = std::make_shared<WorktreeService>();
  service->db = database;
  service->known = known;
  service->find_repo = stored_repo_lookup(database);
  if (auto store = app.states().get<config::ConfigStore>()) {
    service->worktree_folder = [store] { return store->worktree_directory(); };
  }
  app.states().manage(std::move(known));
  app.states().manage(std::move(service));
}

}  // namespace vesk::desktop::worktrees
