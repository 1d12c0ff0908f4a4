#include "desktop/orchestration/testing/team_run.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/git/run_git.hpp"
#include "core/json/json.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/desktop_calls.hpp"

namespace vesk::desktop::orchestration::testing {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace std::chrono_literals;

}  // namespace

bool stays(const std::function<bool()>& predicate, std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    if (!predicate()) return false;
    std::this_thread::sleep_for(50ms);
  }
  return predicate();
}

std::string quoted(const std::string& text) {
  return json::to_string(json::Value(text));
}

TeamRun::TeamRun(Options options)
    : options_(options),
      folders_(vesk::testing::IdeFolders::under(root_.path())),
      repo_(vesk::testing::GitRepo::Options{.remote = false}),
      scratch_(root_.path() / "scratch"),
      log_(root_.path() / "scratch" / "prompts.jsonl") {
  fs::create_directories(scratch_);
  fs::create_directories(root_.path() / "user");
  json::Object config{{"orchestration", json::Object{{"enabled", true}}}};
  if (options_.daemon) config.append_new("terminal", json::Object{{"ptyDaemon", true}});
  vesk::testing::write_file(folders_.home / "config.json",
                            json::to_string(json::Value(std::move(config))));
  try {
    start();
    if (options_.project) {
      const json::Value added =
          ide_->call("add_repo", R"({"path":)" + quoted(repo_.root().string()) + "}");
      if (*added.get("ok") != json::Value(true)) {
        throw std::runtime_error("add_repo failed: " + json::to_string(added));
      }
    }
  } catch (...) {
    stop_all();
    throw;
  }
}

TeamRun::~TeamRun() {
  stop_all();
}

void TeamRun::stop_all() {
  if (ide_) ide_->stop(SIGTERM);
  ide_.reset();
  if (options_.daemon) {
    pty_daemon::DaemonHost host(folders_.home / "daemon" / "pty-v1");
    pty_daemon::shutdown_daemon(host);
  }
}

void TeamRun::start() {
  const fs::path user = root_.path() / "user";
  ide_ = std::make_unique<vesk::testing::RunningIde>(
      VESK_IDE_PATH, folders_,
      std::vector<std::pair<std::string, std::string>>{
          {"SHELL", "/bin/sh"},
          {"HOME", user.string()},
          {"CLAUDE_CONFIG_DIR", (user / ".claude").string()},
          {"PATH", std::string(VESK_FAKE_CLAUDE_DIR) + ":" + std::getenv("PATH")},
          {"FAKE_CLAUDE_IDE", VESK_IDE_PATH},
          {"FAKE_CLAUDE_LOG", log_.string()}});
  const json::Value hooks = ide_->call("install_hooks", R"({"harness":"claude"})");
  if (*hooks.get("ok") != json::Value(true)) {
    throw std::runtime_error("install_hooks failed: " + json::to_string(hooks));
  }
  if (!database_) {
    database_ = persistence::open_app_database(
        persistence::app_database_path(folders_.data / "dev.vesk.ide"));
  }
}

void TeamRun::quit_keeping_sessions() {
  const json::Value reply = ide_->call("prepare_quit", R"({"keepSessions":true})");
  if (*reply.get("ok") != json::Value(true)) {
    throw std::runtime_error("prepare_quit failed: " + json::to_string(reply));
  }
  const int status = ide_->stop(SIGTERM);
  ide_.reset();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("vesk_ide did not quit cleanly: " + std::to_string(status));
  }
}

std::string TeamRun::open_orchestrator() {
  const json::Value reply =
      ide_->call("create_terminal", R"({"worktreePath":)" + quoted(repo_.root().string()) +
                                        R"(,"cols":120,"rows":32,"command":"claude"})");
  if (*reply.get("ok") != json::Value(true)) {
    throw std::runtime_error("create_terminal failed: " + json::to_string(reply));
  }
  orchestrator_ = reply.get("data")->get("id")->as_string();
  const bool ready = eventually([&] { return !received(orchestrator_, "ready").empty(); });
  const bool made = eventually([&] {
    return database_->run([&](core::sqlite::Connection& connection) {
      return connection.execute("UPDATE team_members SET orchestrator = 1 WHERE session_id = ?1",
                                orchestrator_) == 1;
    });
  });
  if (!ready || !made)
    throw std::runtime_error("the orchestrator's terminal did not join its team");
  lead_ = value("SELECT id FROM team_members WHERE session_id = ?1", {orchestrator_});
  return orchestrator_;
}

std::string TeamRun::call(const std::string& tool, const json::Value& arguments) {
  const std::string name = "call-" + std::to_string(++calls_);
  const fs::path input = scratch_ / (name + ".json");
  const fs::path output = scratch_ / (name + ".out");
  const fs::path done = scratch_ / (name + ".done");
  vesk::testing::write_file(input, json::to_string(arguments));
  const std::string run = script(name + ".sh", "\"$FAKE_CLAUDE_IDE\" --cli " + tool + " - < '" +
                                                   input.string() + "' > '" + output.string() +
                                                   "' 2>&1\ntouch '" + done.string() + "'\n");
  type(orchestrator_, "fake-claude-run: sh " + run + "\r");
  if (!eventually([&] { return fs::exists(done); }, 150s)) {
    throw std::runtime_error("the orchestrator's " + tool + " call did not end");
  }
  std::string text = vesk::testing::read_file(output);
  core::git::remove_trailing_line_ends(text);
  return text;
}

void TeamRun::type(const std::string& session, const std::string& text) {
  const json::Value reply = ide_->call(
      "write_terminal", R"({"id":)" + quoted(session) + R"(,"data":)" + quoted(text) + "}");
  if (*reply.get("ok") != json::Value(true)) {
    throw std::runtime_error("write_terminal failed: " + json::to_string(reply));
  }
}

bool TeamRun::agent_left(const std::string& session) const {
  const std::vector<std::string> ready = received(session, "ready");
  return !ready.empty() && !fs::exists("/proc/" + ready.back());
}

std::vector<std::string> TeamRun::received(const std::string& session,
                                           const std::string& key) const {
  return logged_values(log_, session, key);
}

std::vector<std::string> logged_values(const fs::path& log, const std::string& session,
                                       const std::string& key) {
  std::vector<std::string> found;
  if (!fs::exists(log)) return found;
  const std::string text = vesk::testing::read_file(log);
  // An agent appends each line in one write, which a reader may see only part of: a last line
  // without its line feed is still being written.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const json::Value entry = json::parse(std::string_view(text).substr(start, end - start));
    const json::Value* from = entry.get("session");
    const json::Value* item = entry.get(key);
    if (from == nullptr || !from->is_string() || from->as_string() != session || item == nullptr) {
      continue;
    }
    found.push_back(item->is_string() ? item->as_string() : json::to_string(*item));
  }
  return found;
}

std::string screen(vesk::testing::RunningIde& ide, const std::string& session) {
  const json::Value reply = ide.call(
      "terminal_attach", R"({"id":)" + quoted(session) + R"(,"onOutput":"__CHANNEL__:1"})");
  if (*reply.get("ok") != json::Value(true)) return "(" + json::to_string(reply) + ")";
  return reply.get("data")->get("data")->as_string();
}

std::string TeamRun::screen(const std::string& session) {
  return testing::screen(*ide_, session);
}

std::string TeamRun::script(const std::string& name, const std::string& body) const {
  const fs::path path = scratch_ / name;
  vesk::testing::write_file(path, body);
  return path.string();
}

std::vector<std::string> TeamRun::rows(const std::string& sql,
                                       const std::vector<std::string>& parameters) {
  return database_->run([&](core::sqlite::Connection& connection) {
    auto query = connection.prepare(sql);
    for (size_t i = 0; i < parameters.size(); ++i) {
      query.bind(static_cast<int>(i + 1), std::string_view(parameters[i]));
    }
    std::vector<std::string> out;
    while (query.step()) out.push_back(query.is_null(0) ? std::string() : query.text(0));
    return out;
  });
}

std::string TeamRun::value(const std::string& sql, const std::vector<std::string>& parameters) {
  const std::vector<std::string> found = rows(sql, parameters);
  return found.empty() ? std::string() : found.front();
}

int64_t TeamRun::count(const std::string& sql, const std::vector<std::string>& parameters) {
  return database_->run([&](core::sqlite::Connection& connection) {
    auto query = connection.prepare(sql);
    for (size_t i = 0; i < parameters.size(); ++i) {
      query.bind(static_cast<int>(i + 1), std::string_view(parameters[i]));
    }
    return query.step() ? query.int64(0) : int64_t{0};
  });
}

}  // namespace vesk::desktop::orchestration::testing
