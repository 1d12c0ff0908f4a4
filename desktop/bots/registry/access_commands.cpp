#include "desktop/bots/registry/access_commands.hpp"

#include <optional>
#include <string>

#include "desktop/bots/registry/access_revocation.hpp"
#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/orchestration/bot_team_members.hpp"
#include "desktop/orchestration/orchestration_error.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/teams/team_events.hpp"
#include "desktop/teams/work_origin.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::State;
using orchestration::OrchestrationService;

// The orchestration's failure, as the front end's orchestration kind.
template <class Body>
auto orchestrating(Body&& body) {
  try {
    return body();
  } catch (const orchestration::OrchestrationError& error) {
    throw ipc::AppError(ipc::IpcErrorKind::Orchestration, error.message());
  }
}

}  // namespace

void register_access_commands(ipc::CommandTable& table) {
  table.add("bots_work", {"orchestration", "bots", "bot", "origin"}, "",
            [](State<OrchestrationService> orchestration, State<BotsRoot> bots, std::string bot,
               std::optional<std::string> origin) {
              existing_bot_folder(bots->path, bot);
              if (origin) {
                const auto parsed = teams::parse_work_origin(*origin);
                if (!parsed || parsed->bot_id != bot) {
                  throw ipc::AppError(ipc::IpcErrorKind::ChangeRefused, "Unknown bot work origin");
                }
              }
              return orchestrating(
                  [&] { return orchestration::list_bot_work(*orchestration, bot, origin); });
            });
  table.add("bots_workers", {"orchestration", "id"}, "",
            [](State<OrchestrationService> orchestration, std::string id) {
              return orchestrating(
                  [&] { return orchestration::list_bot_team_workers(*orchestration, id); });
            });
  table.add("bots_revoke_access", {"app", "bots", "orchestration", "repos", "id", "repo_id"}, "",
            [](ipc::AppHandle& app, State<BotsRoot> bots, State<OrchestrationService> orchestration,
               State<worktrees::RegisteredRepos> repos, std::string id, std::string repo_id) {
              std::vector<Grant> grants =
                  revoke_project_access(bots->path, *orchestration, *repos, id, repo_id);
              teams::emit_team_changed(app);
              return grants;
            });
  table.add("bots_grants", {"bots", "id"}, "",
            [](State<BotsRoot> bots, std::string id) { return read_bot_grants(bots->path, id); });
}

}  // namespace vesk::desktop::bots
