#include "desktop/app/startup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "core/agents/hook_installer.hpp"
#include "desktop/app/commands.hpp"
#include "desktop/app/home.hpp"
#include "desktop/bots/triggers/startup.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/ipc/events.hpp"
#include "desktop/performance/performance_capture.hpp"
#include "desktop/persistence/worktree_watch_state.hpp"

namespace vesk::desktop::app {
namespace {
namespace fs = std::filesystem;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CurrentExecutable, AnswersTheAppImageOnlyFromInsideItsMount) {
  char pattern[] = "/tmp/vesk-exe-test-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  std::ofstream(root / "Vesk.AppImage") << "x";
  fs::create_directories(root / "mount" / "usr" / "bin");
  const fs::path inside = root / "mount" / "usr" / "bin" / "vesk_ide";
  const fs::path outside = root / "elsewhere" / "vesk_ide";
  struct Case {
    std::optional<std::string> appimage;
    std::optional<std::string> appdir;
    std::optional<fs::path> reported;
    std::optional<fs::path> answer;
  };
  const std::string image = (root / "Vesk.AppImage").string();
  const std::string mount = (root / "mount").string();
  const Case cases[] = {
      {image, mount, inside, root / "Vesk.AppImage"},
      {std::nullopt, mount, inside, inside},
      {"", mount, inside, inside},
      {image, std::nullopt, inside, inside},
      {image, mount, outside, outside},
      {root.string(), mount, inside, inside},  // APPIMAGE names a folder
      {(root / "missing").string(), mount, inside, inside},
      {image, mount, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv appimage("APPIMAGE", c.appimage);
    ScopedEnv appdir("APPDIR", c.appdir);
    EXPECT_EQ(current_executable(c.reported), c.answer);
  }
  fs::remove_all(root);
}

TEST(Setup, RegistersTheStateObjectsOfTheServicesItStarts) {
  char pattern[] = "/tmp/vesk-setup-test-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  ScopedEnv vesk_home("VESK_HOME", (root / "home").string());
  ScopedEnv data_home("XDG_DATA_HOME", (root / "data").string());
  core::tasks::BlockingPool pool;
  ipc::AppHandle app(pool);
  const auto capture = std::make_shared<performance::PerformanceCapture>();
  app.states().manage(capture);
  setup(app);
  EXPECT_EQ(app.states().get<performance::PerformanceCapture>(), capture);
  EXPECT_NE(app.states().get<ipc::EventRegistry>(), nullptr);
  ASSERT_NE(app.states().get<config::ConfigStore>(), nullptr);
  EXPECT_EQ(app.states().get<config::ConfigStore>()->path(), root / "home" / "config.json");
  EXPECT_NE(app.states().get<persistence::WorktreeWatchState>(), nullptr);
  // Step 5: the hook targets, for this executable, with the ownership record in the home.
  const auto targets = app.states().get<core::agents::HookTargets>();
  ASSERT_NE(targets, nullptr);
  EXPECT_EQ(targets->executable, fs::read_symlink("/proc/self/exe"));
  EXPECT_EQ(targets->claude.ownership_path, root / "home" / "hook-ownership.json");
  EXPECT_TRUE(fs::exists(root / "home" / "logs" / "vesk.log"));
  EXPECT_TRUE(fs::exists(root / "data" / "dev.vesk.ide" / "app.db"));
  // The trigger runner writes in the home from its own thread: it ends before the home goes.
  bots::stop_bot_triggers(app);
  fs::remove_all(root);
}

TEST(CommandTable, HoldsEveryAreasCommands) {
  const ipc::CommandTable table = build_command_table();
  std::set<std::string> names;
  for (const auto* entry : table.entries()) names.emplace(entry->known->name);
  // One command of each area whose bodies exist: each area's registration is wired in.
  for (const char* name : {"app_info", "get_config", "list_shells", "open_config_file", "open_link",
                           "list_repos", "list_folders", "create_terminal", "terminal_attach",
                           "list_worktrees", "read_file", "commit_changes", "watch_worktree",
                           "agent_catalog", "install_hooks", "bots_execution_settings"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
}

}  // namespace
}  // namespace vesk::desktop::app
