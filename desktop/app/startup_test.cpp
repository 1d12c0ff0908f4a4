#include "desktop/app/startup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "desktop/app/commands.hpp"
#include "desktop/app/home.hpp"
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
  EXPECT_TRUE(fs::exists(root / "home" / "logs" / "vesk.log"));
  EXPECT_TRUE(fs::exists(root / "data" / "dev.vesk.ide" / "app.db"));
  fs::remove_all(root);
}

TEST(CommandTable, HoldsTheCommandsWhoseBodiesExist) {
  const ipc::CommandTable table = build_command_table();
  std::vector<std::string> names;
  for (const auto* entry : table.entries()) names.emplace_back(entry->known->name);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "app_info",
                // workspace and worktrees
                "list_repos", "add_repo", "create_project", "remove_repo", "sidebar_icons_get",
                "sidebar_icon_save", "list_worktrees", "create_worktree", "remove_worktree",
                "repo_refs", "list_folders", "create_folder", "preview_linked_folder",
                "rescan_linked_folder", "unlink_folder", "rename_folder", "move_folder",
                "delete_folder", "set_folder_collapsed", "move_repo",
                // terminals
                "create_terminal", "list_terminals", "pty_daemon_status", "pty_daemon_memory",
                "hibernate_terminal", "prepare_quit", "terminal_attach", "write_terminal",
                "resize_terminal", "close_terminal",
                // settings
                "get_config", "update_config", "list_shells", "open_config_file",
                // worktree files and changes
                "list_directory", "search_worktree_files", "create_worktree_path",
                "rename_worktree_file", "delete_worktree_file", "read_file", "read_file_image",
                "write_file", "reveal_in_file_manager", "read_file_diff", "stage_change",
                "stage_changes", "discard_changes", "unstage_change", "commit_changes",
                "get_last_commit_message", "draft_commit_message", "get_branch_sync",
                "push_branch", "fetch_remote", "pull_branch", "force_push_branch", "list_commits",
                "list_commit_files",
                // links
                "open_link",
                // watching
                "watch_worktree", "refresh_changes"}));
}

}  // namespace
}  // namespace vesk::desktop::app
