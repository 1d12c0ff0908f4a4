// A team in an SSH worktree through the real program and the real vesk-server behind the loopback
// sshd: the orchestrator is a fake Claude Code in a terminal of the host's checkout and calls its
// tools through the host's `vesk-server --cli`; its worker gets a worktree of its own on the
// host, commits there and reports, each report typed into the lead's terminal; a further task is
// typed into the running worker; the lead lands it with a merge made on the host; a second task
// assigned to the stopped worker runs in the same worktree and lands too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "core/json/json.hpp"
#include "desktop/orchestration/testing/tool_path_fixture.hpp"
#include "desktop/persistence/app_database.hpp"
#include "testing/git_repo.hpp"
#include "testing/loopback_sshd.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::orchestration {
namespace {

void write_program(const fs::path& path, const std::string& body) {
  vesk::testing::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

class SshTeam : public ::testing::Test {
 protected:
  SshTeam() : folders(vesk::testing::IdeFolders::under(root.path() / "desk")) {
    for (const fs::path& folder : {host_home, host_bin, host_run, scratch, user}) {
      fs::create_directories(folder);
    }
    ::chmod(host_run.c_str(), 0700);
    // The host's agents call their tools through the server the program installed there.
    write_program(host_bin / "vesk-cli",
                  "exec \"$(find \"$XDG_RUNTIME_DIR\" \"$HOME\" -name vesk-server -type f "
                  "2>/dev/null | head -n 1)\" \"$@\"\n");
    vesk::testing::write_file(host_home / ".gitconfig",
                              "[user]\n\tname = Host\n\temail = host@example.com\n");
    vesk::testing::LoopbackSshdOptions options;
    options.login_environment = {
        {"HOME", host_home.native()},
        {"XDG_RUNTIME_DIR", host_run.native()},
        {"PATH", host_bin.native() + ":" + VESK_FAKE_CLAUDE_DIR + ":/usr/bin:/bin"},
        {"SHELL", "/bin/sh"},
        {"FAKE_CLAUDE_IDE", (host_bin / "vesk-cli").native()},
        {"FAKE_CLAUDE_LOG", log.native()}};
    sshd = vesk::testing::LoopbackSshd::start(&why, options);
    vesk::testing::write_file(
        folders.home / "config.json",
        R"({"orchestration":{"enabled":true},"terminal":{"ptyDaemon":false}})");
  }
  ~SshTeam() override {
    if (ide) ide->stop(SIGTERM);
  }
  // Host terminals outlive a quit: the ones this test opened are closed, so that the host's
  // terminal daemon has no session left to keep.
  void TearDown() override {
    if (!ide) return;
    for (const std::string& id : opened) ok("close_terminal", R"({"id":)" + quoted(id) + "}");
  }

  void start() {
    ide = std::make_unique<vesk::testing::RunningIde>(
        VESK_IDE_PATH, folders,
        std::vector<std::pair<std::string, std::string>>{
            {"SHELL", "/bin/sh"},
            {"HOME", user.native()},
            {"PATH", vesk::testing::path_with_first(sshd->wrapper_dir())}});
    database = persistence::open_app_database(
        persistence::app_database_path(folders.data / "dev.vesk.ide"));
  }
  json::Value ok(std::string_view command, const std::string& args) {
    const json::Value reply = ide->call(command, args);
    EXPECT_EQ(*reply.get("ok"), json::Value(true)) << command << ": " << json::to_string(reply);
    return reply.get("data") ? *reply.get("data") : json::Value();
  }
  // The repository on the host, imported as a project: its SSH worktree.
  std::string import_host_repository() {
    fs::create_directories(host_repo);
    vesk::testing::git(host_repo, {"init", "-q"});
    vesk::testing::git(host_repo, {"-c", "user.name=Host", "-c", "user.email=host@example.com",
                                   "commit", "-q", "--allow-empty", "-m", "one"});
    const std::string host_id =
        ok("remote_host_save", R"({"label":"Box","alias":"box"})").get("id")->as_string();
    ok("remote_project_import",
       R"({"hostId":)" + quoted(host_id) + R"(,"path":)" + quoted(host_repo.native()) + "}");
    const std::string project = ok("list_repos", "{}").as_array().back().get("id")->as_string();
    return ok("list_worktrees", R"({"repoId":)" + quoted(project) + "}")
        .as_array()
        .at(0)
        .get("path")
        ->as_string();
  }
  // A terminal of this test in the worktree, running `command`: its session id.
  std::string open_terminal(const std::string& worktree, const std::string& command) {
    const std::string id =
        ok("create_terminal", R"({"worktreePath":)" + quoted(worktree) +
                                  R"(,"cols":120,"rows":32,"command":)" + quoted(command) + "}")
            .get("id")
            ->as_string();
    opened.push_back(id);
    return id;
  }
  std::string logged() const { return fs::exists(log) ? vesk::testing::read_file(log) : ""; }
  std::string screen(const std::string& session) { return testing::screen(*ide, session); }
  // How many prompts typed into the agent of `session` hold `text`.
  size_t prompted(const std::string& session, const std::string& text) const {
    size_t count = 0;
    for (const std::string& prompt : testing::logged_values(log, session, "prompt")) {
      if (prompt.find(text) != std::string::npos) ++count;
    }
    return count;
  }
  bool ready(const std::string& session) {
    return logged().find("\"session\": " + quoted(session) + ", \"ready\"") != std::string::npos;
  }
  // The agent of `session` runs one tool through the host's server in a turn of its own.
  std::string call(const std::string& session, const std::string& tool,
                   const json::Value& arguments) {
    const std::string name = "call-" + std::to_string(++calls);
    const fs::path input = scratch / (name + ".json");
    const fs::path output = scratch / (name + ".out");
    const fs::path done = scratch / (name + ".done");
    vesk::testing::write_file(input, json::to_string(arguments));
    const fs::path run = scratch / (name + ".sh");
    vesk::testing::write_file(run, "\"$FAKE_CLAUDE_IDE\" --cli " + tool + " - < '" +
                                       input.native() + "' > '" + output.native() +
                                       "' 2>&1\ntouch '" + done.native() + "'\n");
    ok("write_terminal", R"({"id":)" + quoted(session) + R"(,"data":)" +
                             quoted("fake-claude-run: sh " + run.native() + "\r") + "}");
    if (!eventually([&] { return fs::exists(done); }, 120s)) return "(no answer)";
    std::string text = vesk::testing::read_file(output);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string value(const std::string& sql, const std::string& parameter) {
    return database->run([&](core::sqlite::Connection& connection) {
      auto query = connection.prepare(sql);
      query.bind(1, std::string_view(parameter));
      return query.step() && !query.is_null(0) ? query.text(0) : std::string();
    });
  }

  vesk::testing::TempDir root;
  fs::path host_home = root.path() / "host";
  fs::path host_bin = root.path() / "host-bin";
  fs::path host_run = root.path() / "host-run";
  fs::path host_repo = host_home / "repo";
  fs::path scratch = root.path() / "scratch";
  fs::path user = root.path() / "user";
  fs::path log = scratch / "prompts.jsonl";
  vesk::testing::IdeFolders folders;
  std::string why;
  std::unique_ptr<vesk::testing::LoopbackSshd> sshd;
  std::unique_ptr<vesk::testing::RunningIde> ide;
  std::shared_ptr<persistence::AppDatabase> database;
  std::vector<std::string> opened;
  int calls = 0;
};

TEST_F(SshTeam, AWorkerOnTheHostCommitsAndItsLeadLandsItThere) {
  if (!sshd) GTEST_SKIP() << why;
  start();
  const std::string worktree = import_host_repository();

  // The orchestrator: an agent in the host's checkout, made the lead of its team.
  const std::string lead_session = open_terminal(worktree, "claude");
  ASSERT_TRUE(eventually([&] { return ready(lead_session); })) << screen(lead_session);
  ASSERT_TRUE(eventually([&] {
    return database->run([&](core::sqlite::Connection& connection) {
      return connection.execute("UPDATE team_members SET orchestrator = 1 WHERE session_id = ?1",
                                lead_session) == 1;
    });
  }));

  const fs::path feature = scratch / "feature.sh";
  vesk::testing::write_file(
      feature,
      "echo feature > feature.txt && git add feature.txt && git commit -qm feature && "
      "\"$FAKE_CLAUDE_IDE\" --cli vesk_report "
      "'{\"outcome\":\"done\",\"summary\":\"committed\"}'\n");
  const json::Value plan = json::parse(
      call(lead_session, "vesk_member_add",
           json::Object{{"role", "lander"}, {"task", "fake-claude-run: sh " + feature.native()}}));
  ASSERT_EQ(*plan.get("role"), json::Value("lander")) << json::to_string(plan);
  const json::Value started = json::parse(
      call(lead_session, "vesk_worker_start",
           json::Object{{"memberId", "lander"}, {"agent", "claude"}, {"worktree", "new"}}));
  ASSERT_NE(started.get("worktree"), nullptr) << json::to_string(started);
  const std::string worker_worktree = started.get("worktree")->as_string();
  EXPECT_TRUE(worker_worktree.starts_with("vesk-ssh://")) << worker_worktree;
  ASSERT_TRUE(eventually(
      [&] {
        return value("SELECT task_state FROM team_members WHERE role = ?1", "lander") == "done";
      },
      120s))
      << logged();
  // The lead is woken with the report typed into its terminal.
  const std::string handed = "(papel lander, concluído)";
  EXPECT_TRUE(eventually([&] { return prompted(lead_session, handed) == 1; })) << logged();

  // The running worker takes a further task typed into its terminal on the host.
  const fs::path further = scratch / "further.sh";
  vesk::testing::write_file(
      further,
      "echo further > further.txt && git add further.txt && git commit -qm further && "
      "\"$FAKE_CLAUDE_IDE\" --cli vesk_report '{\"outcome\":\"done\",\"summary\":\"more\"}'\n");
  EXPECT_EQ(call(lead_session, "vesk_assign",
                 json::Object{{"memberId", "lander"},
                              {"task", "fake-claude-run: sh " + further.native()}}),
            R"({"memberId":"lander","sent":true})");
  ASSERT_TRUE(eventually(
      [&] { return value("SELECT body FROM team_messages WHERE body = ?1", "more") == "more"; },
      120s))
      << logged();
  EXPECT_TRUE(eventually([&] { return prompted(lead_session, handed) == 2; })) << logged();

  EXPECT_EQ(call(lead_session, "vesk_worker_stop", json::Object{{"memberId", "lander"}}),
            R"({"memberId":"lander","stopped":true})");
  const std::string landed =
      call(lead_session, "vesk_worker_land", json::Object{{"memberId", "lander"}});
  EXPECT_NE(landed.find(R"("landed":"merged vesk-task-)"), std::string::npos) << landed;
  // The merge is the host's: git there shows it.
  EXPECT_EQ(vesk::testing::git(host_repo, {"log", "-1", "--merges", "--format=%an"}), "Host");
  EXPECT_EQ(vesk::testing::read_file(host_repo / "feature.txt"), "feature\n");
  EXPECT_EQ(vesk::testing::read_file(host_repo / "further.txt"), "further\n");
  EXPECT_EQ(vesk::testing::git(host_repo, {"status", "--porcelain"}), "");

  // A second task for the stopped worker, in its worktree on the host, lands the same way.
  const fs::path second = scratch / "second.sh";
  vesk::testing::write_file(
      second,
      "echo second > second.txt && git add second.txt && git commit -qm second && "
      "\"$FAKE_CLAUDE_IDE\" --cli vesk_report '{\"outcome\":\"done\",\"summary\":\"again\"}'\n");
  EXPECT_EQ(
      call(
          lead_session, "vesk_assign",
          json::Object{{"memberId", "lander"}, {"task", "fake-claude-run: sh " + second.native()}}),
      R"({"memberId":"lander","sent":false,"next":"The member has no worker running: start one with vesk_worker_start."})");
  const json::Value again = json::parse(
      call(lead_session, "vesk_worker_start",
           json::Object{{"memberId", "lander"}, {"agent", "claude"}, {"worktree", "previous"}}));
  EXPECT_EQ(again.get("worktree") ? *again.get("worktree") : json::Value(),
            json::Value(worker_worktree))
      << json::to_string(again);
  ASSERT_TRUE(eventually(
      [&] {
        return value("SELECT task_state FROM team_members WHERE role = ?1", "lander") == "done";
      },
      120s))
      << logged();
  call(lead_session, "vesk_worker_stop", json::Object{{"memberId", "lander"}});
  EXPECT_NE(call(lead_session, "vesk_worker_land", json::Object{{"memberId", "lander"}})
                .find(R"("landed":"merged vesk-task-)"),
            std::string::npos);
  EXPECT_EQ(vesk::testing::read_file(host_repo / "second.txt"), "second\n");
  EXPECT_EQ(vesk::testing::git(host_repo, {"rev-list", "--count", "--merges", "HEAD"}), "2");
}

}  // namespace
}  // namespace vesk::desktop::orchestration
