#include "desktop/bots/tools/startup.hpp"

#include <memory>

#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/conversations/channel_chat.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/registry/processes.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/bots/tools/configure_command_line.hpp"
#include "desktop/bots/tools/configure_tool.hpp"
#include "desktop/bots/tools/executor.hpp"
#include "desktop/orchestration/agent_tool_router.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

std::shared_ptr<HeldConfiguration> held_configuration(
    std::shared_ptr<BotChat> chat, std::optional<std::filesystem::path> program) {
  auto held = std::make_shared<HeldConfiguration>();
  held->request_of =
      [program](const std::string& tool,
                const core::json::Value& input) -> std::optional<std::optional<core::json::Value>> {
    if (tool == "bot_configure" && input.is_object()) return input;
    const core::json::Value* command = input.is_object() ? input.get("command") : nullptr;
    if (tool != "Bash" || !program || command == nullptr || !command->is_string()) {
      return std::nullopt;
    }
    const ConfigureCommandLine parsed =
        parse_configure_command_line(program->string(), command->as_string());
    if (const auto* arguments = std::get_if<core::json::Value>(&parsed)) return *arguments;
    if (std::holds_alternative<ConfigureParseFailure>(parsed)) {
      return std::optional<core::json::Value>();
    }
    return std::nullopt;
  };
  held->propose =
      [chat](const std::string& bot, const std::string& thread,
             const std::optional<core::json::Value>& request) -> std::optional<std::string> {
    if (!request) return invalid_change_text();
    const ToolOutcome outcome = run_bot_configure(*chat, bot, thread, *request);
    if (outcome.is_error) return outcome.text;
    return std::nullopt;
  };
  return held;
}

void connect_bot_tool_executor(ipc::AppHandle& app,
                               const std::optional<std::filesystem::path>& program) {
  const auto router = app.states().get<orchestration::AgentToolRouter>();
  const auto root = app.states().get<BotsRoot>();
  if (!router || !root) return;
  auto services = std::make_shared<const BotToolServices>(
      BotToolServices{root->path, app.states().get<BotProcesses>(),
                      app.states().get<worktrees::RegisteredRepos>(), app.states().get<BotChat>(),
                      app.states().get<CatalogStore>(), app.states().get<ChannelChat>()});
  router->set_bot_handler([services](const std::string& session, const std::string&,
                                     const std::string& tool, const core::json::Value& arguments) {
    return dispatch_bot_tool(*services, session, tool, arguments);
  });
  if (auto chat = app.states().get<BotChat>()) {
    app.states().manage(held_configuration(std::move(chat), program));
  }
}

}  // namespace vesk::desktop::bots
