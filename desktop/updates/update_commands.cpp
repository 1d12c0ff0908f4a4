#include "desktop/updates/update_commands.hpp"

#include <cstdlib>

#include "desktop/log/log.hpp"
#include "desktop/shell/app_configuration.hpp"
#include "desktop/shell/app_context.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "desktop/updates/install_root.hpp"
#include "desktop/updates/restart.hpp"
#include "desktop/updates/update_install.hpp"

namespace vesk::desktop::updates {
namespace fs = std::filesystem;
using ipc::State;

namespace {

constexpr std::string_view kLogTarget = "vesk_ide_lib::updates";

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

shell::UpdaterSettings build_updater_settings() {
  return json::from_str<shell::ConfigurationDocument>(shell::configuration_text()).plugins.updater;
}

}  // namespace

std::string updater_public_key(const std::string& build_key) {
  if (!build_key.empty()) return build_key;
  return environment("VESK_UPDATER_PUBKEY").value_or("");
}

void register_update_commands(ipc::CommandTable& table) {
  table.add("get_update_status", {"service"}, " The update status as it stands.",
            [](State<UpdateService> service) { return service->update_status_snapshot(); });
  table.add("check_for_updates", {"service", "context"},
            " Asks the update server for a newer release; answers the status after the check.",
            [](State<UpdateService> service, State<UpdateContext> context) {
              return check_for_updates_task(*service, context->check);
            });
  table.add("install_update", {"service", "context"},
            " Downloads, verifies and installs the release the last check found.",
            [](State<UpdateService> service, State<UpdateContext> context) {
              return install_update(*service, *context);
            });
  table.add("restart_to_update", {"app", "context"},
            " Restarts Vesk so that an installed update runs.",
            [](ipc::AppHandle& app, State<UpdateContext> context) {
              // Terminals the daemon holds keep running and are joined again after the restart.
              if (auto manager = app.states().get<terminal::TerminalManager>())
                manager->prepare_quit(true);
              RestartRequest request;
              if (context->root) request.program = *context->root / "current" / "bin" / "vesk_ide";
              request_restart(std::move(request));
            });
}

void declare_update_events(ipc::EventRegistry& registry) {
  registry.record<UpdateStatusChanged>();
}

void start_updates(ipc::AppHandle& app, std::function<bool()> enabled) {
  const shell::UpdaterSettings settings = build_updater_settings();
  auto context = std::make_shared<UpdateContext>();
  context->pubkey = updater_public_key(settings.pubkey);
  context->check.inputs.current_version = std::string(shell::kVersion);
  context->check.inputs.arch = build_arch();
  context->check.inputs.endpoints =
      endpoints_for_server(settings.endpoints, environment("VESK_UPDATE_SERVER"));
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  InstallRootCheck root =
      find_install_root(error ? fs::path() : executable, !context->pubkey.empty());
  if (!root.root) log::info(kLogTarget, "this copy of Vesk cannot update itself: " + root.reason);
  context->root = root.root;
  if (root.root) context->running_folder = executable.parent_path().parent_path();
  auto service = std::make_shared<UpdateService>(
      std::string(shell::kVersion), root.root.has_value(), [&app](const UpdateStatus& status) {
        try {
          ipc::emit(app, UpdateStatusChanged{status});
        } catch (const std::exception&) {
          // An event that cannot be delivered is dropped.
        }
      });
  if (service->supported()) {
    context->loop = std::make_unique<UpdateCheckLoop>(service, context->check, std::move(enabled));
  }
  app.states().manage(service);
  app.states().manage(context);
}

}  // namespace vesk::desktop::updates
