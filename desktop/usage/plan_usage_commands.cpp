#include "desktop/usage/plan_usage_commands.hpp"

#include "desktop/config/config_store.hpp"
#include "desktop/usage/plan_usage_service.hpp"

namespace vesk::desktop::usage {

using ipc::State;

void register_plan_usage_commands(ipc::CommandTable& table) {
  table.add("get_plan_usage", {"service", "store", "force"},
            " The plan limits of the configured providers, read through their command-line "
            "tools at most once a minute unless forced; empty when plan usage is hidden.",
            [](State<PlanUsageService> service, State<config::ConfigStore> store, bool force) {
              const config::UsageConfig settings = store->current_config().usage;
              // Hidden: nothing is started and the cache is left alone.
              if (!settings.visible) return std::vector<PlanUsage>{};
              return service->refresh(settings.providers, force);
            });
}

void start_plan_usage(ipc::AppHandle& app, const std::filesystem::path& home) {
  app.states().manage(PlanUsageService::with_tool_probes(home));
}

void stop_plan_usage(ipc::AppHandle& app) {
  if (auto service = app.states().get<PlanUsageService>()) service->end_probes();
}

}  // namespace vesk::desktop::usage
