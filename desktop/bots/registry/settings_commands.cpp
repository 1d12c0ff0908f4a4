#include "desktop/bots/registry/settings_commands.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/main_window.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::State;
using ipc::Window;

// Whether a project of exactly this id is registered, local or remote.
bool registered(worktrees::RegisteredRepos& repos, const std::string& project_id) {
  const std::vector<worktrees::ProjectEntry> projects = repos.list_projects();
  return std::any_of(projects.begin(), projects.end(),
                     [&](const worktrees::ProjectEntry& p) { return p.id == project_id; });
}

}  // namespace

void register_settings_commands(ipc::CommandTable& table) {
  table.add("bots_allowed_commands", {"root", "id"}, "", [](State<BotsRoot> root, std::string id) {
    return read_allowed_commands(root->path, id);
  });
  table.add("bots_approval_mode", {"root", "id"}, "", [](State<BotsRoot> root, std::string id) {
    return read_approval_mode(root->path, id);
  });
  table.add("bots_set_approval_mode", {"window", "root", "id", "mode"}, "",
            [](Window window, State<BotsRoot> root, std::string id, ApprovalMode mode) {
              require_main_window(window);
              return set_approval_mode(root->path, id, mode);
            });
  table.add("bots_default_project", {"root", "id"}, "", [](State<BotsRoot> root, std::string id) {
    return read_default_project(root->path, id);
  });
  table.add("bots_set_default_project", {"root", "repos", "id", "project_id"}, "",
            [](State<BotsRoot> root, State<worktrees::RegisteredRepos> repos, std::string id,
               std::optional<std::string> project_id) {
              if (project_id && !registered(*repos, *project_id)) {
                throw BotError(BotError::Kind::ProjectGone);
              }
              set_default_project(root->path, id, project_id);
            });
  table.add("bots_update_setup", {"root", "id", "setup"}, "",
            [](State<BotsRoot> root, std::string id, BotSetup setup) {
              return update_bot_setup(root->path, id, setup);
            });
}

}  // namespace vesk::desktop::bots
