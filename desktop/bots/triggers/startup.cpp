#include "desktop/bots/triggers/startup.hpp"

#include <memory>

#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/connections/commands.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/bots/tools/catalogue.hpp"
#include "desktop/bots/triggers/direct_webhook_receiver.hpp"
#include "desktop/bots/triggers/dispatch.hpp"
#include "desktop/bots/triggers/ingress_start.hpp"
#include "desktop/bots/triggers/runtime.hpp"
#include "desktop/orchestration/agent_tool_router.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

void start_bot_triggers(ipc::AppHandle& app) {
  const auto root = app.states().get<BotsRoot>();
  const auto chat = app.states().get<BotChat>();
  if (!root || !chat) return;
  const auto connections = app.states().get<BotConnections>();
  auto store = new_trigger_store(root->path, connections);
  auto receiver = std::make_shared<DirectWebhookReceiver>(store);
  TriggerRuntimeServices services{store,
                                  chat,
                                  app.states().get<worktrees::RegisteredRepos>(),
                                  app.states().get<CatalogStore>(),
                                  {}};
  // Once the runner holds the lease: the receiver when a direct webhook exists, and relay
  // polling, both kept until the runner stops.
  services.activate = [store, receiver]() -> std::shared_ptr<void> {
    if (!store->connections()) return nullptr;
    return activate_trigger_ingress(store, receiver);
  };
  auto runtime = std::make_shared<TriggerRuntime>(std::move(services));
  if (const auto router = app.states().get<orchestration::AgentToolRouter>()) {
    std::weak_ptr<TriggerRuntime> weak = runtime;
    router->set_trigger_handler([weak](const std::string& session, const std::string&,
                                       const std::string& tool,
                                       const core::json::Value& arguments) {
      const auto held = weak.lock();
      if (!held) return tool_text_result(std::string(kExecutionNotActive), true);
      return dispatch_trigger_tool(*held, session, tool, arguments);
    });
  }
  app.states().manage(store);
  app.states().manage(receiver);
  // The connections command starts and reads the receiver as its state `triggers`.
  app.states().manage(std::shared_ptr<DirectWebhookHost>(receiver));
  app.states().manage(runtime);
  runtime->start();
}

void stop_bot_triggers(ipc::AppHandle& app) {
  if (auto runtime = app.states().get<TriggerRuntime>()) runtime->stop();
}

}  // namespace vesk::desktop::bots
