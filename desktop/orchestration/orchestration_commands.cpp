#include "desktop/orchestration/orchestration_commands.hpp"

#include <string>
#include <vector>

#include "desktop/orchestration/orchestration_service.hpp"

namespace vesk::desktop::orchestration {

void register_orchestration_commands(ipc::CommandTable& table) {
  table.add("team_worker_progress", {"orchestration", "origin"},
            " The workers that a bot's thread or channel started, in the order they joined, with "
            "the state each shows.",
            [](ipc::State<OrchestrationService> orchestration, std::string origin) {
              try {
                return orchestration->thread_worker_progress(origin);
              } catch (const OrchestrationError& e) {
                throw ipc::AppError(ipc::IpcErrorKind::Orchestration, e.message());
              }
            });
}

}  // namespace vesk::desktop::orchestration
