#include "desktop/bots/tools/command_tools.hpp"

#include <variant>

#include "core/text/trim.hpp"
#include "desktop/bots/registry/execution_policy.hpp"
#include "desktop/bots/registry/processes.hpp"

namespace vesk::desktop::bots {

ToolOutcome run_bot_start_command(const std::filesystem::path& root, BotProcesses& processes,
                                  const ConversationKey& conversation, const std::string& bot,
                                  const core::json::Value& arguments) {
  if (read_execution_mode(root, bot) == ExecutionMode::Worktree) {
    return tool_refused(
        "Worktree only does not run legacy background commands. Use vesk_task_command for "
        "isolated commands in a current task.");
  }
  const core::json::Value* command = arguments.is_object() ? arguments.get("command") : nullptr;
  if (!command || !command->is_string()) {
    return tool_refused("Informe o comando com o campo command.");
  }
  auto started = processes.start_command(conversation, bot, command->as_string());
  if (auto* refusal = std::get_if<std::string>(&started)) return tool_refused(*refusal);
  const std::string& id = std::get<StartedCommand>(started).session;
  return tool_done("Iniciei \"" + std::string(core::text::trim(command->as_string())) +
                   "\". Id: " + id +
                   ". Ele continua rodando depois da sua resposta. Use bot_commands_status para "
                   "ver a saída e bot_stop_command para parar.");
}

ToolOutcome run_bot_commands_status(BotProcesses& processes, const std::string& bot) {
  const std::vector<RunningCommand> commands = processes.list_commands(bot);
  if (commands.empty()) return tool_done("Você não iniciou nenhum comando.");
  std::string text;
  for (const RunningCommand& entry : commands) {
    if (!text.empty()) text += "\n\n";
    text += "- " + entry.command + " (id: " + entry.session + ", " +
            (entry.running ? "rodando" : "terminou") + ")\n" +
            (entry.output.empty() ? std::string("(sem saída)") : entry.output);
  }
  return tool_done(text);
}

ToolOutcome run_bot_stop_command(BotProcesses& processes, const std::string& bot,
                                 const core::json::Value& arguments) {
  const core::json::Value* id = arguments.is_object() ? arguments.get("id") : nullptr;
  if (!id || !id->is_string()) return tool_refused("Informe o id do comando com o campo id.");
  processes.stop_command(bot, id->as_string());
  return tool_done("Parei o comando.");
}

}  // namespace vesk::desktop::bots
