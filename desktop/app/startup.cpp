#include "desktop/app/startup.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "desktop/app/home.hpp"
#include "desktop/app/run_modes.hpp"
#include "desktop/app_info/app_info.hpp"
#include "desktop/links/open_link.hpp"
#include "desktop/log/file_log.hpp"

namespace vesk::desktop::app {
namespace fs = std::filesystem;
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
  return table;
}

void declare_events(ipc::EventRegistry&) {}

void setup(ipc::AppHandle& app) {
  mount_events(app);
  const fs::path home = home_dir_from_env(user_home());
  start_log(home);
}

int start_desktop() {
  ipc::BlockingPool pool;
  ipc::AppHandle app(pool);
  try {
    // The window layer serves the front end through an ipc::Dispatcher over `app` and this table.
    const ipc::CommandTable commands = build_command_table();
    setup(app);
  } catch (const std::exception& e) {
    print_error(std::string("vesk: set-up failed: ") + e.what() + "\n");
    return kFatalExitCode;
  }
  print_error("vesk: the desktop window is not available yet, so there is nothing to run.\n");
  return 1;
}

}  // namespace vesk::desktop::app
