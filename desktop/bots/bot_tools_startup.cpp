#include "desktop/bots/bot_tools_startup.hpp"

#include <memory>

#include "desktop/bots/bot_catalog.hpp"
#include "desktop/bots/bot_chat.hpp"
#include "desktop/bots/bot_processes.hpp"
#include "desktop/bots/bot_tool_executor.hpp"
#include "desktop/bots/bots_root.hpp"
#include "desktop/orchestration/agent_tool_router.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

void connect_bot_tool_executor(ipc::AppHandle& app) {
  const auto router = app.states().get<orchestration::AgentToolRouter>();
  const auto root = app.states().get<BotsRoot>();
  if (!router || !root) return;
  auto services = std::make_shared<const BotToolServices>(
      BotToolServices{root->path, app.states().get<BotProcesses>(),
                      app.states().get<worktrees::RegisteredRepos>(), app.states().get<BotChat>(),
                      app.states().get<CatalogStore>()});
  router->set_bot_handler([services](const std::string& session, const std::string&,
                                     const std::string& tool, const core::json::Value& arguments) {
    return dispatch_bot_tool(*services, session, tool, arguments);
  });
}

}  // namespace vesk::desktop::bots
