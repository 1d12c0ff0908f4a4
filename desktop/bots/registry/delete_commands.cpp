#include "desktop/bots/registry/delete_commands.hpp"

#include <memory>
#include <string>
#include <vector>

#include "desktop/bots/registry/delete_impact.hpp"
#include "desktop/bots/registry/deletion.hpp"
#include "desktop/bots/registry/processes.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/orchestration/bot_team_members.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/teams/team_command_bodies.hpp"
#include "desktop/teams/team_events.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::State;
using orchestration::OrchestrationError;
using orchestration::OrchestrationService;

}  // namespace

void register_delete_commands(ipc::CommandTable& table) {
  table.add("bots_delete_impact", {"team", "orchestration", "id"},
            " What deleting the bot takes with it.",
            [](State<teams::TeamService> team, State<OrchestrationService> orchestration,
               std::string id) {
              const auto running = [&](std::string_view bot) {
                std::vector<bool> out;
                for (const auto& row : orchestration::list_bot_team_workers(*orchestration, bot)) {
                  out.push_back(row.running);
                }
                return out;
              };
              try {
                return teams::team_body([&] { return compute_delete_impact(*team, id, running); });
              } catch (const OrchestrationError& e) {
                throw ipc::AppError(ipc::IpcErrorKind::Orchestration, e.message());
              }
            });
  table.add(
      "bots_delete", {"app", "bots", "chat", "processes", "orchestration", "id"},
      " Deletes the bot's folder, stops its commands and takes it out of the teams.",
      [](ipc::AppHandle& app, State<BotsRoot> bots, State<AnsweringBots> chat,
         State<BotProcesses> processes, State<OrchestrationService> orchestration, std::string id) {
        BotDeletionParts parts;
        parts.answering = chat.object.get();
        // The channels, where the program has them.
        const std::shared_ptr<ChannelMemberships> channels = app.states().get<ChannelMemberships>();
        parts.channels = channels.get();
        parts.stop_commands = [&](std::string_view bot) {
          processes->stop_bot_commands(std::string(bot));
        };
        parts.remove_team_members = [&](std::string_view bot) {
          return orchestration::remove_bot_team_members(*orchestration, bot);
        };
        if (delete_bot_everywhere(bots->path, id, parts)) teams::emit_team_changed(app);
      });
}

}  // namespace vesk::desktop::bots
