#include "desktop/app/startup.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "desktop/app/home.hpp"
#include "desktop/app/run_modes.hpp"
#include "desktop/app_info/app_info.hpp"
#include "desktop/config/config_commands.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/shell/desktop_shell.hpp"
#include "desktop/shell/dispatch_invoker.hpp"
#include "desktop/links/open_link.hpp"
#include "desktop/log/file_log.hpp"

namespace vesk::desktop::app {
namespace fs = std::filesystem;
namespace json = vesk::core::json;
namespace {

void print_error(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

fs::path user_home() {
  auto home = user_home_folder();
  if (!home) throw SetupError("could not find the user's home folder");
  return *home;
}

// Step 1: the event registry, created before any state object so that every sender finds it.
void mount_events(ipc::AppHandle& app) {
  auto registry = std::make_shared<ipc::EventRegistry>();
  declare_events(*registry);
  app.states().manage(std::move(registry));
}

// ConfigStoreError as the front end sees it.
ipc::AppError config_failure(const config::ConfigStoreError& error) {
  using Kind = config::ConfigStoreError::Kind;
  const ipc::IpcErrorKind kind = error.kind() == Kind::Access       ? ipc::IpcErrorKind::Storage
                                 : error.kind() == Kind::BrokenFile ? ipc::IpcErrorKind::BrokenConfigFile
                                                                    : ipc::IpcErrorKind::InvalidConfig;
  return ipc::AppError(kind, error.what());
}

void register_settings_commands(ipc::CommandTable& table) {
  using config::ConfigStore;
  using performance::PerformanceCapture;
  table.add("get_config", {"store"}, "", [](ipc::State<ConfigStore> store) { return config::get_config(*store); });
  table.add("update_config", {"store", "capture", "config"}, "",
            [](ipc::State<ConfigStore> store, ipc::State<PerformanceCapture> capture, config::AppConfig value) {
              try {
                return config::update_config(*store, *capture, value);
              } catch (const config::ConfigStoreError& error) {
                throw config_failure(error);
              }
            });
  table.add("open_config_file", {"store"}, " Opens the config file in the user's default editor, creating it first if needed.",
            [](ipc::State<ConfigStore> store) {
              try {
                config::open_config_file(*store);
              } catch (const config::ConfigStoreError& error) {
                throw config_failure(error);
              }
            });
  table.add("list_shells", {}, " Shells the settings can offer for new terminals.", [] { return config::list_shells(); });
}

// The settings store of <home>/config.json and its watcher, which sends `config-changed`.
void open_settings(ipc::AppHandle& app, const fs::path& home, const fs::path& user_home_path) {
  auto capture = std::make_shared<performance::PerformanceCapture>();
  app.states().manage(capture);
  auto store = std::make_shared<config::ConfigStore>(home / "config.json", user_home_path);
  std::shared_ptr<config::ConfigWatcher> watcher =
      config::start_config_watcher(*store, *capture, [&app](const config::ConfigChanged& changed) {
        app.broadcast(config::kConfigChangedEvent, json::to_value(changed));
      });
  app.states().manage(store);
  if (watcher) app.states().manage(watcher);
}

// The file log; the program runs on without it when it cannot start.
void start_log(const fs::path& home) {
  try {
    log::init_logging(home);
  } catch (const log::LogError& e) {
    print_error(std::string("vesk: could not start the log: ") + e.what() + "\n");
  }
}

}  // namespace

std::optional<fs::path> current_executable(const std::optional<fs::path>& reported) {
  const auto appimage = non_empty_env("APPIMAGE");
  const auto appdir = non_empty_env("APPDIR");
  if (!appimage || !appdir || !reported) return reported;
  const fs::path dir = fs::path(*appdir).lexically_normal();
  const fs::path relative = reported->lexically_normal().lexically_relative(dir);
  const bool inside = !relative.empty() && *relative.begin() != "..";
  std::error_code ec;
  if (inside && fs::is_regular_file(*appimage, ec)) return fs::path(*appimage);
  return reported;
}

ipc::CommandTable build_command_table() {
  ipc::CommandTable table;
  app_info::register_commands(table);
  links::register_commands(table);
  register_settings_commands(table);
  return table;
}

void declare_events(ipc::EventRegistry& registry) { registry.record<config::ConfigChanged>(); }

void setup(ipc::AppHandle& app) {
  mount_events(app);
  const fs::path user_home_path = user_home();
  const fs::path home = home_dir_from_env(user_home_path);
  start_log(home);
  open_settings(app, home, user_home_path);
}

int start_desktop(std::vector<std::string> args) {
  ipc::BlockingPool pool;
  ipc::AppHandle app(pool);
  std::optional<ipc::CommandTable> commands;
  try {
    commands.emplace(build_command_table());
  } catch (const std::exception& e) {
    print_error(std::string("vesk: set-up failed: ") + e.what() + "\n");
    return kFatalExitCode;
  }
  ipc::Dispatcher dispatcher(app, *commands);
  const auto home_folder = user_home_folder();
  if (!home_folder) {
    print_error("vesk: set-up failed: could not find the user's home folder\n");
    return kFatalExitCode;
  }
  shell::ShellOptions options;
  options.home = home_dir_from_env(*home_folder);
  options.data_folder = app_data_folder(*home_folder);
  options.args = std::move(args);
  options.invoker = shell::dispatch_invoker(dispatcher);
  options.setup = [&app](shell::Emitter& events) {
    app.set_broadcast([&events](std::string_view event, const json::Value& payload,
                                const std::optional<std::string>& target) -> std::optional<std::string> {
      events.emit(event, payload, target);
      return std::nullopt;
    });
    setup(app);
  };
  options.shutdown = [&app] { app.set_broadcast(nullptr); };
  return shell::run_desktop_shell(std::move(options));
}

}  // namespace vesk::desktop::app
