// A team at work through the real program: vesk_ide windowless over temporary folders with
// orchestration on and the Claude Code hooks installed, a git repository as the team's worktree,
// and the fake `claude` of testing/fake_claude on PATH in its prompt mode, so every agent logs the
// prompts it receives and works the `fake-claude-run:` lines in them.
//
// The orchestrator is a fake Claude Code in a terminal of that worktree, made the team's
// orchestrator as the person does in the Team tab; `call` has it run one tool through
// `vesk_ide --cli` in a turn of its own, as an agent calls its tools.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "desktop/persistence/app_database.hpp"
#include "testing/eventually.hpp"
#include "testing/git_repo.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::orchestration::testing {

// Whether `predicate` holds within `limit` (testing/eventually.hpp); a run's steps go through the
// whole program and its agents, so the wait is a minute unless the caller says otherwise.
inline bool eventually(const std::function<bool()>& predicate,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return vesk::testing::eventually(predicate, limit);
}
// Whether `predicate` still holds after `span`: for what must not happen.
bool stays(const std::function<bool()>& predicate, std::chrono::milliseconds span);

std::string quoted(const std::string& text);
// What the terminal `session` of `ide` shows, as a screen that attaches now would draw it.
std::string screen(vesk::testing::RunningIde& ide, const std::string& session);

// What the fake agents logged to `log` for `session` under `key` ("prompt", "answer", "ready"),
// in order; only whole lines are read.
std::vector<std::string> logged_values(const std::filesystem::path& log, const std::string& session,
                                       const std::string& key);

class TeamRun {
 public:
  struct Options {
    bool daemon = false;   // terminals in the terminal daemon, so they outlive the program
    bool project = false;  // the repository registered as a project, for new worktrees
  };
  explicit TeamRun(Options options);
  // Stops the program and the daemon with every terminal in it.
  ~TeamRun();

  // Starts vesk_ide (again, over the same folders).
  void start();
  // Quits keeping the terminals in the daemon.
  void quit_keeping_sessions();
  vesk::testing::RunningIde& ide() { return *ide_; }

  // A terminal running the fake Claude Code in the repository, made the orchestrator of the
  // worktree's team once it joined; answers its session id.
  std::string open_orchestrator();
  // The orchestrator calls `tool` with the arguments in one turn; answers what the call printed.
  std::string call(const std::string& tool, const core::json::Value& arguments);
  // As the person types into a terminal.
  void type(const std::string& session, const std::string& text);
  // The prompts (or, with `key` "answer", the answers) the agent of `session` received, in order.
  std::vector<std::string> received(const std::string& session,
                                    const std::string& key = "prompt") const;
  // Whether the agent of `session` has started and its process is gone since.
  bool agent_left(const std::string& session) const;
  // What the terminal shows, as a screen that attaches now would draw it.
  std::string screen(const std::string& session);

  // A shell script in the scratch folder; answers its path.
  std::string script(const std::string& name, const std::string& body) const;

  // The first column of the rows of `sql` as text ("" for null), with text parameters.
  std::vector<std::string> rows(const std::string& sql,
                                const std::vector<std::string>& parameters = {});
  std::string value(const std::string& sql, const std::vector<std::string>& parameters = {});
  // The first column of the first row of `sql` as a number.
  int64_t count(const std::string& sql, const std::vector<std::string>& parameters = {});

  const vesk::testing::GitRepo& repo() const { return repo_; }
  const std::filesystem::path& scratch() const { return scratch_; }
  std::string orchestrator() const { return orchestrator_; }
  std::string lead() const { return lead_; }

 private:
  void stop_all();

  Options options_;
  vesk::testing::TempDir root_;
  vesk::testing::IdeFolders folders_;
  vesk::testing::GitRepo repo_;
  std::filesystem::path scratch_;
  std::filesystem::path log_;
  std::unique_ptr<vesk::testing::RunningIde> ide_;
  std::shared_ptr<persistence::AppDatabase> database_;
  std::string orchestrator_;
  std::string lead_;
  int calls_ = 0;
};

}  // namespace vesk::desktop::orchestration::testing
