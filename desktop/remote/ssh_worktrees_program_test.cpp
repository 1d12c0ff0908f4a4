// SSH worktrees in the running program, on a host behind the loopback sshd: the imported
// repository as a project with a new worktree made on the host, and terminals opened there, left
// running at quit, taken over again at the next start and closed on the host.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/json/json.hpp"
#include "desktop/remote/ssh_test_host.hpp"
#include "testing/eventually.hpp"
#include "testing/git_repo.hpp"
#include "testing/running_ide.hpp"

namespace vesk::desktop::remote {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace std::chrono_literals;

std::string json_text(const std::string& text) {
  return json::to_string(json::Value(text));
}

using vesk::testing::eventually;

// What a shell command prints.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

class SshWorktrees : public ::testing::Test {
 protected:
  SshWorktrees() : folders(testing::IdeFolders::under(desk.path())) {
    testing::write_file(folders.home / "config.json", R"({"terminal":{"ptyDaemon":false}})");
  }

  std::unique_ptr<testing::RunningIde> start() {
    return std::make_unique<testing::RunningIde>(VESK_IDE_PATH, folders);
  }
  json::Value ok(testing::RunningIde& ide, std::string_view command, const std::string& args) {
    const json::Value reply = ide.call(command, args);
    EXPECT_EQ(*reply.get("ok"), json::Value(true)) << command << ": " << json::to_string(reply);
    return reply.get("data") ? *reply.get("data") : json::Value();
  }
  // A saved host and an imported repository on it: the SSH worktree path.
  std::string ssh_worktree(testing::RunningIde& ide) {
    return ssh_checkout(ide).get("path")->as_string();
  }
  // The same: the imported checkout's worktree entry in its project.
  // With `probe`, the host is connected before the import.
  json::Value ssh_checkout(testing::RunningIde& ide, bool probe = false) {
    const fs::path repo = host.home() / "repo";
    fs::create_directories(repo);
    const std::string git = "git -C '" + repo.native() + "' ";
    EXPECT_EQ(std::system((git + "init -q && " + git +
                           "-c user.name=t -c user.email=t@e commit -q --allow-empty -m one")
                              .c_str()),
              0);
    const json::Value saved = ok(ide, "remote_host_save", R"({"label":"Box","alias":"box"})");
    host_id = saved.get("id")->as_string();
    if (probe) ok(ide, "remote_host_probe", R"({"id":)" + json_text(host_id) + "}");
    const json::Value imported =
        ok(ide, "remote_project_import",
           R"({"hostId":)" + json_text(host_id) + R"(,"path":)" + json_text(repo.native()) + "}");
    const std::string project =
        ok(ide, "list_repos", "{}").as_array().back().get("id")->as_string();
    project_id = project;
    return ok(ide, "list_worktrees", R"({"repoId":)" + json_text(project) + "}").as_array().at(0);
  }
  std::string project_id;
  std::string screen(testing::RunningIde& ide, const std::string& id) {
    const json::Value reply = ide.call(
        "terminal_attach", R"({"id":)" + json_text(id) + R"(,"onOutput":"__CHANNEL__:1"})");
    if (*reply.get("ok") != json::Value(true)) return "(" + json::to_string(reply) + ")";
    return reply.get("data")->get("data")->as_string();
  }
  bool shows(testing::RunningIde& ide, const std::string& id, const std::string& text) {
    return eventually([&] { return screen(ide, id).find(text) != std::string::npos; });
  }
  // list_terminals by id: "running", "restorable" or "ended".
  std::map<std::string, std::string> listed(testing::RunningIde& ide) {
    std::map<std::string, std::string> states;
    const json::Value infos = ok(ide, "list_terminals", "{}");
    for (const json::Value& info : infos.as_array()) {
      const bool running = *info.get("running") == json::Value(true);
      const bool restorable = *info.get("restorable") == json::Value(true);
      states[info.get("id")->as_string()] = running      ? "running"
                                            : restorable ? "restorable"
                                                         : "ended";
    }
    return states;
  }
  std::string host_id;
  void quit(std::unique_ptr<testing::RunningIde>& ide) {
    ok(*ide, "prepare_quit", R"({"keepSessions":false})");
    const int status = ide->stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ide.reset();
  }

  Host host;
  testing::TempDir desk;
  testing::IdeFolders folders;
};

TEST_F(SshWorktrees, OpenedOnTheHostKeptAtQuitRejoinedAndClosed) {
  REQUIRE_HOST(host);
  auto ide = start();
  const std::string worktree = ssh_worktree(*ide);
  const json::Value created =
      ok(*ide, "create_terminal",
         R"({"worktreePath":)" + json_text(worktree) + R"(,"cols":80,"rows":24})");
  const std::string id = created.get("id")->as_string();
  EXPECT_EQ(*created.get("shell"), json::Value("ssh"));
  ok(*ide, "write_terminal",
     R"({"id":)" + json_text(id) + R"(,"data":"echo $$ > shell.pid; echo one-$((40+2))\r"})");
  ASSERT_TRUE(shows(*ide, id, "one-42")) << screen(*ide, id);
  const pid_t shell = std::stoi(testing::read_file(host.home() / "repo" / "shell.pid"));

  // The shell lives on in the host's daemon and is taken over at the next start; the server's
  // ssh child does not outlive the program.
  quit(ide);
  EXPECT_EQ(ssh_child_for(host_id), -1);
  ide = start();
  EXPECT_EQ(listed(*ide), (std::map<std::string, std::string>{{id, "running"}}));
  ok(*ide, "write_terminal", R"({"id":)" + json_text(id) + R"(,"data":"echo two-$((50+5))\r"})");
  ASSERT_TRUE(shows(*ide, id, "two-55")) << screen(*ide, id);

  // Closing ends it on the host: the next start has nothing to take over or restore.
  ok(*ide, "close_terminal", R"({"id":)" + json_text(id) + "}");
  EXPECT_TRUE(eventually([&] { return ::kill(shell, 0) != 0; }));
  quit(ide);
  ide = start();
  EXPECT_TRUE(listed(*ide).empty());
}

// The road of a host worktree through the program: the host added and probed, its repository
// imported, a worktree made there, an agent run in its terminal, its changes watched as git on
// the host sees them, a commit made there and a port of the host previewed. Then the ssh child of
// the host's link is killed while a terminal prints: the link comes back and the terminal shows
// every line once, in order.
TEST_F(SshWorktrees, AHostWorktreeFromImportToCommitAndPreviewSurvivesAKilledLink) {
  REQUIRE_HOST(host);
  for (const char* name : {"claude", "stream_mode.py"}) {
    fs::copy_file(fs::path(VESK_FAKE_CLAUDE_DIR) / name, host.bin() / name);
  }
  auto ide = start();
  ssh_checkout(*ide, true);
  const json::Value hosts = ok(*ide, "remote_hosts", "{}");
  EXPECT_EQ(*hosts.as_array().at(0).get("status"), json::Value("connected"))
      << json::to_string(hosts);
  const json::Value made =
      ok(*ide, "create_worktree",
         R"({"repoId":)" + json_text(project_id) + R"(,"name":"road","baseRef":null})");
  const std::string worktree = made.get("path")->as_string();
  const fs::path folder = made.get("destination")->get("path")->as_string();

  // An agent in the worktree's terminal, on the host's PATH; its hooks reach the program.
  const std::string agent = ok(*ide, "create_terminal",
                               R"({"worktreePath":)" + json_text(worktree) +
                                   R"(,"command":"claude","cols":80,"rows":24})")
                                .get("id")
                                ->as_string();
  ASSERT_TRUE(shows(*ide, agent, "fake claude: SessionStart")) << screen(*ide, agent);
  ok(*ide, "write_terminal", R"({"id":)" + json_text(agent) + R"(,"data":"fix it\r"})");
  ASSERT_TRUE(shows(*ide, agent, "fake claude: UserPromptSubmit")) << screen(*ide, agent);
  EXPECT_TRUE(eventually([&] {
    const json::Value infos = ok(*ide, "list_terminals", "{}");
    for (const json::Value& info : infos.as_array()) {
      if (*info.get("id") == json::Value(agent) && !info.get("agentStatus")->is_null()) return true;
    }
    return false;
  })) << json::to_string(ok(*ide, "list_terminals", "{}"));

  // The watch answers git's change list on the host.
  testing::write_file(folder / "made.txt", "made on the host\n");
  testing::write_file(folder / "other.txt", "left alone\n");
  const json::Value watched =
      ok(*ide, "watch_worktree", R"({"worktreePath":)" + json_text(worktree) + "}");
  std::vector<std::string> shown_paths;
  for (const json::Value& file : watched.get("files")->as_array()) {
    shown_paths.push_back(file.get("path")->as_string());
  }
  std::vector<std::string> git_paths;
  std::istringstream status(testing::git(folder, {"status", "--porcelain", "-uall"}));
  for (std::string line; std::getline(status, line);) git_paths.push_back(line.substr(3));
  EXPECT_EQ(shown_paths, git_paths);
  ok(*ide, "watch_worktree", R"({"worktreePath":null})");

  testing::git(folder, {"config", "user.name", "Host User"});
  testing::git(folder, {"config", "user.email", "host@example.com"});
  ok(*ide, "stage_change",
     R"({"worktreePath":)" + json_text(worktree) + R"(,"relativePath":"made.txt"})");
  ok(*ide, "commit_changes",
     R"({"worktreePath":)" + json_text(worktree) +
         R"(,"summary":"Made on the road","description":"","amend":false,"allowPushed":false})");
  EXPECT_EQ(testing::git(folder, {"log", "-1", "--format=%s", "--", "made.txt"}),
            "Made on the road");
  EXPECT_EQ(testing::git(folder, {"status", "--porcelain"}), "?? other.txt");

  // A port of the host, previewed on 127.0.0.1: the same bytes as on the host.
  const std::string server =
      ok(*ide, "create_terminal",
         R"({"worktreePath":)" + json_text(worktree) + R"(,"cols":200,"rows":24})")
          .get("id")
          ->as_string();
  ok(*ide, "write_terminal",
     R"({"id":)" + json_text(server) + R"(,"data":"python3 -m http.server 0 --bind 127.0.0.1\r"})");
  ASSERT_TRUE(shows(*ide, server, "Serving HTTP on 127.0.0.1 port ")) << screen(*ide, server);
  const std::string served = screen(*ide, server);
  const size_t at = served.find("port ", served.find("Serving HTTP")) + 5;
  const int port = std::stoi(served.substr(at));
  const json::Value preview =
      ok(*ide, "remote_preview_start",
         R"({"hostId":)" + json_text(host_id) + R"(,"remotePort":)" + std::to_string(port) + "}");
  const std::string url = preview.get("url")->as_string();
  std::string fetched;
  EXPECT_TRUE(eventually([&] {
    fetched = output_of("curl -sf '" + url + "made.txt'");
    return !fetched.empty();
  }));
  EXPECT_EQ(fetched, "made on the host\n");
  ok(*ide, "remote_preview_stop", R"({"id":)" + json::to_string(*preview.get("id")) + "}");
  // In the program's browser: the worktree's preview connects, then the page needs the engine,
  // which this program has not installed.
  const json::Value in_browser =
      ide->call("remote_worktree_preview_open", R"({"worktreePath":)" + json_text(worktree) +
                                                    R"(,"port":)" + std::to_string(port) + "}");
  EXPECT_EQ(*in_browser.get("ok"), json::Value(false));
  EXPECT_TRUE(in_browser.get("error")->as_string().starts_with(
      "the browser engine is not installed (expected "))
      << json::to_string(in_browser);
  const json::Value previews = ok(*ide, "remote_previews", "{}");
  ASSERT_EQ(previews.as_array().size(), 1u) << json::to_string(previews);
  EXPECT_EQ(*previews.as_array()[0].get("remotePort"), json::Value(port));
  ok(*ide, "remote_preview_stop",
     R"({"id":)" + json::to_string(*previews.as_array()[0].get("id")) + "}");
  ok(*ide, "close_terminal", R"({"id":)" + json_text(server) + "}");

  // The link killed mid-output.
  const std::string id =
      ok(*ide, "create_terminal",
         R"({"worktreePath":)" + json_text(worktree) + R"(,"cols":80,"rows":24})")
          .get("id")
          ->as_string();
  ok(*ide, "write_terminal",
     R"({"id":)" + json_text(id) +
         R"(,"data":"for i in $(seq 1 30); do echo line-$i.; sleep 0.1; done\r"})");
  ASSERT_TRUE(shows(*ide, id, "line-3.")) << screen(*ide, id);
  const pid_t ssh = ssh_child_for(host_id);
  ASSERT_GT(ssh, 0);
  ::kill(ssh, SIGKILL);
  ASSERT_TRUE(shows(*ide, id, "line-30.")) << screen(*ide, id);
  EXPECT_NE(ssh_child_for(host_id), ssh);
  const std::string shown = screen(*ide, id);
  size_t from = 0;
  for (int i = 1; i <= 30; ++i) {
    const std::string line = "line-" + std::to_string(i) + ".\r\n";
    const size_t found = shown.find(line, from);
    ASSERT_NE(found, std::string::npos) << line << " in " << shown;
    EXPECT_EQ(shown.find(line, found + 1), std::string::npos) << line << " twice in " << shown;
    from = found;
  }
  ok(*ide, "close_terminal", R"({"id":)" + json_text(id) + "}");
  ok(*ide, "close_terminal", R"({"id":)" + json_text(agent) + "}");
}

// A terminal whose host link is closed (its server directory changed) may still run on the
// host: its tab can be restored, and the shell goes on where it was.
TEST_F(SshWorktrees, ATerminalWhoseLinkClosedIsRestored) {
  REQUIRE_HOST(host);
  auto ide = start();
  const std::string worktree = ssh_worktree(*ide);
  const std::string id =
      ok(*ide, "create_terminal",
         R"({"worktreePath":)" + json_text(worktree) + R"(,"cols":80,"rows":24})")
          .get("id")
          ->as_string();
  ok(*ide, "write_terminal",
     R"({"id":)" + json_text(id) + R"(,"data":"X=kept-$((2*21)); echo set-$((1+1))\r"})");
  ASSERT_TRUE(shows(*ide, id, "set-2")) << screen(*ide, id);
  ok(*ide, "remote_host_save",
     R"({"id":)" + json_text(host_id) + R"(,"label":"Box","alias":"box","serverDirectory":)" +
         json_text((host.home() / "server").native()) + "}");
  ASSERT_TRUE(eventually([&] { return listed(*ide)[id] == "restorable"; })) << listed(*ide)[id];

  ok(*ide, "restore_terminal", R"({"id":)" + json_text(id) + "}");
  EXPECT_EQ(listed(*ide)[id], "running");
  ok(*ide, "write_terminal", R"({"id":)" + json_text(id) + R"(,"data":"echo $X\r"})");
  EXPECT_TRUE(shows(*ide, id, "kept-42")) << screen(*ide, id);
  ok(*ide, "close_terminal", R"({"id":)" + json_text(id) + "}");
}

TEST_F(SshWorktrees, AWorktreeOfTheProjectIsMadeAndRemovedOnTheHost) {
  REQUIRE_HOST(host);
  auto ide = start();
  const json::Value main = ssh_checkout(*ide);
  EXPECT_EQ(*main.get("isMain"), json::Value(true));
  EXPECT_EQ(*main.get("name"), json::Value("repo"));
  const std::string create = R"({"repoId":)" + json_text(project_id) + R"(,"name":" fix-it.v2 ",)";
  const json::Value refused = ide->call("create_worktree", create + R"("baseRef":"other"})");
  EXPECT_EQ(*refused.get("error")->get("message"),
            json::Value("Choose the current branch of this remote project as the starting point."));

  const json::Value made = ok(*ide, "create_worktree", create + R"("baseRef":null})");
  EXPECT_EQ(*made.get("branch"), json::Value("fix-it.v2")) << json::to_string(made);
  const std::string folder = made.get("destination")->get("path")->as_string();
  EXPECT_TRUE(folder.starts_with((host.home() / "vesk-fix-it-v2-").native())) << folder;
  EXPECT_TRUE(fs::is_directory(folder));
  const json::Value listed =
      ok(*ide, "list_worktrees", R"({"repoId":)" + json_text(project_id) + "}");
  ASSERT_EQ(listed.as_array().size(), 2u);
  EXPECT_EQ(listed.as_array()[1], made);

  // Removal: never the main checkout; not while a terminal runs there, which leaves the
  // worktree on the host; then the host removes it and the checkout is forgotten.
  const auto remove = [&](const json::Value& worktree) {
    return ide->call("remove_worktree",
                     R"({"repoId":)" + json_text(project_id) + R"(,"worktreePath":)" +
                         json::to_string(*worktree.get("path")) + R"(,"force":false})");
  };
  EXPECT_EQ(*remove(main).get("error")->get("message"),
            json::Value("the main worktree cannot be removed"));
  const std::string terminal =
      ok(*ide, "create_terminal",
         R"({"worktreePath":)" + json::to_string(*made.get("path")) + R"(,"cols":80,"rows":24})")
          .get("id")
          ->as_string();
  EXPECT_EQ(*remove(made).get("error")->get("message"),
            json::Value("background task failed: Close the SSH terminals before forgetting this "
                        "checkout."));
  EXPECT_TRUE(fs::is_directory(folder));
  ok(*ide, "close_terminal", R"({"id":)" + json_text(terminal) + "}");
  const json::Value removed = remove(made);
  ASSERT_EQ(*removed.get("ok"), json::Value(true)) << json::to_string(removed);
  EXPECT_EQ(json::to_string(*removed.get("data")),
            R"({"branch":"fix-it.v2","branchDeleted":true,"branchKeptReason":null})");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(
      ok(*ide, "list_worktrees", R"({"repoId":)" + json_text(project_id) + "}").as_array().size(),
      1u);

  // The base ref must be the main checkout's branch exactly as given: with white space around
  // it, white space alone or empty, nothing is made on the host; the branch itself starts one.
  const std::string branch = main.get("branch")->as_string();
  const std::string padded_create =
      R"({"repoId":)" + json_text(project_id) + R"(,"name":"padded-base","baseRef":)";
  for (const std::string& given : {" " + branch + "\t", std::string(" \n"), std::string()}) {
    const json::Value padded = ide->call("create_worktree", padded_create + json_text(given) + "}");
    const json::Value* error = padded.get("error");
    ASSERT_NE(error, nullptr) << json::to_string(padded);
    EXPECT_EQ(
        *error->get("message"),
        json::Value("Choose the current branch of this remote project as the starting point."));
  }
  EXPECT_EQ(
      ok(*ide, "list_worktrees", R"({"repoId":)" + json_text(project_id) + "}").as_array().size(),
      1u);
  const json::Value exact = ok(*ide, "create_worktree", padded_create + json_text(branch) + "}");
  EXPECT_EQ(*exact.get("branch"), json::Value("padded-base")) << json::to_string(exact);
  ASSERT_EQ(*remove(exact).get("ok"), json::Value(true));
}

// The host's server watches the worktree: the first answer is git's change list there, and a
// file made on the host later arrives as a new change list.
TEST_F(SshWorktrees, AWatchedWorktreeShowsTheHostsChanges) {
  REQUIRE_HOST(host);
  auto ide = start();
  const std::string worktree = ssh_worktree(*ide);
  testing::write_file(host.home() / "repo" / "first.txt", "one\n");
  const json::Value first =
      ok(*ide, "watch_worktree", R"({"worktreePath":)" + json_text(worktree) + "}");
  EXPECT_EQ(*first.get("worktreePath"), json::Value(worktree));
  ASSERT_EQ(first.get("files")->as_array().size(), 1u) << json::to_string(first);
  EXPECT_EQ(*first.get("files")->as_array()[0].get("path"), json::Value("first.txt"));

  std::mutex mutex;
  std::vector<std::string> published;
  ide->on_frame = [&](std::string_view frame, bool binary) {
    if (binary || frame.find("worktree-changes-changed") == std::string_view::npos) return;
    std::lock_guard lock(mutex);
    published.emplace_back(frame);
  };
  // Written again on every look: the host's watcher may start after the first write.
  int writes = 0;
  EXPECT_TRUE(eventually([&] {
    testing::write_file(host.home() / "repo" / "second.txt", std::to_string(++writes) + "\n");
    ok(*ide, "list_terminals", "{}");  // reads the frames that came meanwhile
    std::lock_guard lock(mutex);
    return !published.empty() && published.back().find("second.txt") != std::string::npos;
  }));
  ok(*ide, "watch_worktree", R"({"worktreePath":null})");
}

// A watched SSH worktree whose checkout is forgotten: each later read, on the host's report or
// asked for, fails with the words a command gives that failure.
TEST_F(SshWorktrees, AWatchedWorktreeWhoseCheckoutIsForgottenFailsItsReads) {
  REQUIRE_HOST(host);
  auto ide = start();
  const std::string worktree = ssh_worktree(*ide);
  ok(*ide, "watch_worktree", R"({"worktreePath":)" + json_text(worktree) + "}");
  ok(*ide, "remove_repo", R"({"repoId":)" + json_text(project_id) + "}");
  const std::string failure =
      "background task failed: That remote checkout is no longer registered";

  const json::Value refreshed =
      ide->call("refresh_changes", R"({"worktreePath":)" + json_text(worktree) + "}");
  EXPECT_EQ(json::to_string(*refreshed.get("error")),
            R"({"kind":"internal","message":)" + json_text(failure) + "}");
  const std::string logged = "could not read the worktree's changes: " + failure;
  const fs::path log = folders.home / "logs" / "vesk.log";
  int writes = 0;
  EXPECT_TRUE(eventually([&] {
    testing::write_file(host.home() / "repo" / "late.txt", std::to_string(++writes) + "\n");
    return testing::read_file(log).find(logged) != std::string::npos;
  })) << testing::read_file(log);
  ok(*ide, "watch_worktree", R"({"worktreePath":null})");
}

// An agent's prompt for an SSH worktree is written on the host, where the agent reads it.
TEST_F(SshWorktrees, APromptIsWrittenOnTheHost) {
  REQUIRE_HOST(host);
  auto ide = start();
  const std::string worktree = ssh_worktree(*ide);
  const std::string path =
      ok(*ide, "prepare_agent_prompt",
         R"({"worktreePath":)" + json_text(worktree) + R"(,"prompt":"fix the build"})")
          .as_string();
  EXPECT_TRUE(path.starts_with(host.home().native())) << path;
  EXPECT_EQ(testing::read_file(path), "fix the build");
}

TEST_F(SshWorktrees, Refusals) {
  REQUIRE_HOST(host);
  auto ide = start();
  const std::string worktree = ssh_worktree(*ide);
  const std::string open = R"({"worktreePath":)" + json_text(worktree);
  struct Case {
    std::string args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {open + R"(,"cols":0,"rows":24})", "terminal size must be at least 1x1"},
      {open + R"(,"cols":4097,"rows":24})", "terminal size must be at least 1x1"},
      {open + R"(,"cols":80,"rows":24,"command":"echo a\tb"})",
       "Run commands longer than 2048 bytes or containing control characters in the SSH shell"},
      {open + R"(,"cols":80,"rows":24,"command":")" + std::string(2049, 'x') + "\"}",
       "Run commands longer than 2048 bytes or containing control characters in the SSH shell"},
      {R"({"worktreePath":"vesk-ssh://0b6c1c4e-6a4f-4d1e-9d43-2f8a0c5f6e21","cols":80,"rows":24})",
       "That remote checkout is no longer registered"},
      {R"({"worktreePath":"vesk-ssh:nope","cols":80,"rows":24})",
       "The SSH worktree identifier is invalid"},
  };
  for (const Case& c : cases) {
    const json::Value reply = ide->call("create_terminal", c.args);
    ASSERT_EQ(*reply.get("ok"), json::Value(false)) << c.args;
    EXPECT_EQ(*reply.get("error")->get("message"), json::Value(c.error)) << c.args;
  }
  EXPECT_TRUE(listed(*ide).empty());
}

}  // namespace
}  // namespace vesk::desktop::remote
