#include "desktop/remote/remote_terminal.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "desktop/remote/fake_server_support.hpp"
#include "desktop/remote/remote_terminal_session.hpp"
#include "desktop/remote/server_streams.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

using namespace std::chrono_literals;

// A stand-in host whose server logs every terminal message to a file.
struct TerminalHost {
  testing::TempDir dir;
  std::filesystem::path log_path = dir / "server.log";
  FakeHost host;

  TerminalHost() { ::setenv("FAKE_SERVER_LOG", log_path.c_str(), 1); }
  ~TerminalHost() { ::unsetenv("FAKE_SERVER_LOG"); }

  std::shared_ptr<HostServerEntry> entry() {
    return std::shared_ptr<HostServerEntry>(std::shared_ptr<void>(), &host.entry);
  }
  std::vector<std::string> log() const {
    std::ifstream in(log_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool logged(const std::string& line) const {
    for (const auto& l : log())
      if (l == line) return true;
    return false;
  }
};

std::string read_all(RemotePty& pty) {
  std::string all;
  char buffer[3];  // smaller than the chunks: reads go on inside a chunk
  while (size_t n = pty.read(buffer, sizeof buffer)) all.append(buffer, n);
  return all;
}

std::string exit_text(RemotePty& pty) {
  try {
    return "code " + std::to_string(pty.wait_exit());
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

TEST(RemoteTerminal, OutputNumberingAndSnapshots) {
  struct Case {
    std::string session;
    std::string shown;
    std::string exit;
    std::vector<std::string> attaches;
  };
  const std::vector<Case> cases = {
      // Chunk 3 is lost: 1 and 2 are shown, the re-attach after 2 replays 3 before 4.
      {"gap", "c1 c2 c3 c4 ", "code 7", {"attach gap 0 80x24", "attach gap 2 80x24"}},
      // The first snapshot paints as it is, a newer one after output resets the screen first;
      // a snapshot or chunk not above what was shown is dropped, as is another session's output.
      // A negative exit code counts as a failure.
      {"snap",
       "S3 o4 \x1b"
       "cS6 o7",
       "code 1",
       {"attach snap 0 80x24"}},
      // The link dies after two chunks: the new link attaches after 2 and nothing repeats.
      {"drop", "abc", "code 0", {"attach drop 0 80x24", "attach drop 2 80x24"}},
      {"broken",
       "",
       "the remote terminal ended without an exit code",
       {"attach broken 0 80x24"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    TerminalHost host;
    auto pty = start_remote_pty(c.session, host.entry(), nullptr, 80, 24, 4242);
    EXPECT_EQ(pty->pid(), 4242u);
    EXPECT_EQ(read_all(*pty), c.shown);
    EXPECT_EQ(exit_text(*pty), c.exit);
    EXPECT_TRUE(pty->ended());
    std::vector<std::string> attaches;
    for (const auto& line : host.log())
      if (line.starts_with("attach ")) attaches.push_back(line);
    EXPECT_EQ(attaches, c.attaches);
    EXPECT_THROW(pty->write("late"), std::runtime_error);
  }
}

TEST(RemoteTerminal, InputTypedWhileUnreachableArrivesAfterTheAttach) {
  TerminalHost host;
  *host.host.mode = "zero";  // the first server fails its greeting
  auto pty = start_remote_pty("typed", host.entry(), nullptr, 80, 24, std::nullopt);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(host.host.entry.mutex);
    return host.host.entry.remembered_failure.has_value();
  }));
  pty->write("one ");
  EXPECT_THROW(pty->write("bad \xff"), std::runtime_error);  // nothing of it is sent
  // Each write is whole UTF-8 on its own: one ending inside a character fails alone.
  EXPECT_THROW(pty->write("caf\xc3"), std::runtime_error);
  EXPECT_THROW(pty->write("\xa9!"), std::runtime_error);
  pty->write("caf\xc3\xa9!");
  pty->resize(100, 30);
  EXPECT_EQ(pty->size(), std::make_pair(uint16_t{100}, uint16_t{30}));
  pty->kill();
  EXPECT_THROW(pty->write("after kill"), std::runtime_error);
  *host.host.mode = "normal";
  EXPECT_EQ(exit_text(*pty), "code 3");
  EXPECT_EQ(host.log(), (std::vector<std::string>{"attach typed 0 100x30", "write typed one ",
                                                  "write typed caf\xc3\xa9!", "kill typed"}));
}

TEST(RemoteTerminal, AttachedInputAndResizeGoStraightOut) {
  TerminalHost host;
  auto pty = start_remote_pty("live", host.entry(), nullptr, 80, 24, 1);
  ASSERT_TRUE(eventually([&] { return host.logged("attach live 0 80x24"); }));
  pty->write("ls\r");
  pty->resize(120, 40);
  ASSERT_TRUE(eventually([&] { return host.logged("resize live 120x40"); }));
  EXPECT_TRUE(host.logged("write live ls\r"));
  // Closing the host's entry ends the terminal without a code.
  close_entry(host.host.entry);
  EXPECT_EQ(read_all(*pty), "");
  EXPECT_EQ(exit_text(*pty), "the remote terminal ended without an exit code");
}

TEST(RemoteTerminal, AgentEventsOfItsOwnSession) {
  TerminalHost host;
  auto hub = std::make_shared<core::agents::HubState>("token");
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> hooks;
  int running = 0;
  bool released = false;
  hub->register_session("tools", [&](core::agents::HarnessId, const core::json::Value& payload) {
    std::lock_guard guard(mutex);
    hooks.push_back(core::json::to_string(payload));
    return true;
  });
  hub->register_session("elsewhere", [&](core::agents::HarnessId, const core::json::Value&) {
    std::lock_guard guard(mutex);
    hooks.push_back("elsewhere");
    return true;
  });
  hub->set_tool_handler([&](const std::string& session, const std::string&, const std::string&,
                            const core::json::Value& arguments) {
    std::unique_lock lock(mutex);
    ++running;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    core::json::Object result;
    result.append_new("session", core::json::Value(session));
    result.append_new("arguments", arguments);
    return core::json::Value(std::move(result));
  });
  auto pty = start_remote_pty("tools", host.entry(), hub, 80, 24, 1);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return running == 8; }));
  }
  // A tool that is not the program's is answered without the hub, and gives its place back:
  // eight of the program's tools then run. While they run, any further call is one too many,
  // whatever its tool.
  EXPECT_TRUE(host.logged(R"(reply 10 {"content": [{"text": "This tool is unavailable to agent )"
                          R"(terminals.", "type": "text"}], "isError": true})"))
      << ::testing::PrintToString(host.log());
  ASSERT_TRUE(eventually([&] {
    return host.logged(R"(reply 08 {"content": [{"text": "Too many Vesk tools are in progress.", )"
                       R"("type": "text"}], "isError": true})") &&
           host.logged(R"(reply 09 {"content": [{"text": "Too many Vesk tools are in progress.", )"
                       R"("type": "text"}], "isError": true})");
  })) << ::testing::PrintToString(host.log());
  {
    std::lock_guard guard(mutex);
    released = true;
    changed.notify_all();
  }
  ASSERT_TRUE(eventually([&] {
    return host.logged(R"(reply 00 {"arguments": {"i": 0}, "session": "tools"})") &&
           host.logged(R"(reply 07 {"arguments": {"i": 7}, "session": "tools"})");
  }));
  std::lock_guard guard(mutex);
  EXPECT_EQ(hooks, std::vector<std::string>{R"({"n":2})"});
}

// As a session of the terminal manager: output numbered here across the re-attach, one exit.
TEST(RemoteTerminal, FollowedAsAManagerSession) {
  TerminalHost host;
  auto state = std::make_shared<terminal::OutputState>(80, 24);
  std::mutex mutex;
  std::condition_variable changed;
  std::string shown;
  uint32_t last_seq = 0;
  std::vector<std::optional<int32_t>> exits;
  terminal::SessionReports reports;
  reports.output = [&](uint32_t seq, std::string bytes) {
    std::lock_guard guard(mutex);
    EXPECT_GT(seq, last_seq);
    last_seq = seq;
    shown += bytes;
  };
  reports.exit = [&](std::optional<int32_t> code) {
    std::lock_guard guard(mutex);
    exits.push_back(code);
    changed.notify_all();
  };
  auto pty = follow_remote_session(
      "drop", start_remote_pty("drop", host.entry(), nullptr, 80, 24, 9), state, reports);
  EXPECT_EQ(pty->pid(), 9u);
  EXPECT_FALSE(pty->daemon_backed());
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return !exits.empty(); }));
  EXPECT_EQ(shown, "abc");
  EXPECT_EQ(exits, std::vector<std::optional<int32_t>>{0});
}

// The host's snapshots reach the manager's session as screens, never joined to output: the first
// as it is, a later one after a reset; both numbered in line with the output around them.
TEST(RemoteTerminal, SnapshotsAreReportedAsScreens) {
  TerminalHost host;
  auto state = std::make_shared<terminal::OutputState>(80, 24);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> reported;
  uint32_t last_seq = 0;
  bool ended = false;
  terminal::SessionReports reports;
  const auto report = [&](const char* kind, uint32_t seq, const std::string& bytes) {
    std::lock_guard guard(mutex);
    EXPECT_GT(seq, last_seq);
    last_seq = seq;
    reported.push_back(kind + bytes);
  };
  reports.output = [&](uint32_t seq, std::string bytes) { report("output ", seq, bytes); };
  reports.screen = [&](uint32_t seq, std::string bytes) { report("screen ", seq, bytes); };
  reports.exit = [&](std::optional<int32_t>) {
    std::lock_guard guard(mutex);
    ended = true;
    changed.notify_all();
  };
  follow_remote_session("snap", start_remote_pty("snap", host.entry(), nullptr, 80, 24, 9),
                        state, reports);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return ended; }));
  EXPECT_EQ(reported, (std::vector<std::string>{"screen S3 ", "output o4 ",
                                                "screen \x1b" "cS6 ", "output o7"}));
}

// What the manager announces of its sessions.
class Announcements : public terminal::TerminalEventSink {
 public:
  void send_terminal_output(const std::string&, uint32_t, std::string bytes) override {
    std::lock_guard guard(mutex);
    shown += bytes;
  }
  void emit_terminal_created(const terminal::TerminalInfo& info) override {
    std::lock_guard guard(mutex);
    created.push_back(info.id);
  }
  void emit_terminal_exit(const std::string&, std::optional<int32_t> code) override {
    std::lock_guard guard(mutex);
    exits.push_back(code);
    changed.notify_all();
  }
  void emit_terminal_exit_reconnectable(const std::string& id,
                                        std::optional<int32_t> code) override {
    emit_terminal_exit(id, code);
  }
  void emit_agent_status_changed(const std::string&, std::optional<core::agents::HarnessId>,
                                 std::optional<core::agents::AgentStatus>) override {}
  void agent_session_id_seen(const std::string&, core::agents::HarnessId,
                             const std::string&) override {}
  void emit_terminal_closed(const std::string&) override {}
  void emit_terminal_title_changed(const std::string&, const std::string&) override {}

  std::mutex mutex;
  std::condition_variable changed;
  std::string shown;
  std::vector<std::string> created;
  std::vector<std::optional<int32_t>> exits;
};

TEST(RemoteTerminal, OpenedThroughTheTerminalManager) {
  TerminalHost host;
  auto events = std::make_shared<Announcements>();
  terminal::TerminalManager manager(
      [] {
        return terminal::ShellCommand{"/bin/sh", {}};
      },
      events, nullptr);
  const RemoteTarget target{"/home/me/repo", host.entry()};
  std::vector<std::string> owners;  // the browser's page owners, as they are told
  PageOwnerHooks hooks{[&](const std::string& session, const std::string& path) {
                         // The session is set up here before the host is asked for it.
                         bool asked = false;
                         for (const std::string& line : host.log())
                           asked = asked || line.starts_with("create " + session + " ");
                         std::lock_guard guard(events->mutex);
                         owners.push_back("record " + session + " " + path +
                                          (asked ? " after the host's terminal" : ""));
                       },
                       [&](const std::string& session) {
                         std::lock_guard guard(events->mutex);
                         owners.push_back("drop " + session);
                       }};
  // The host's answer decides the open: a session it does not keep cannot be rejoined.
  try {
    open_remote_terminal(manager, "gone", "ssh://box/repo", std::nullopt, target, true, 80, 24,
                         hooks);
    ADD_FAILURE() << "a session the host does not keep was rejoined";
  } catch (const terminal::TerminalError& error) {
    EXPECT_STREQ(error.what(), "no session gone");
  }
  const auto info =
      open_remote_terminal(manager, "gap", "ssh://box/repo", std::string("claude --resume"), target,
                           false, 80, 24, hooks);
  EXPECT_EQ(info.id, "gap");
  EXPECT_EQ(info.shell, "ssh");
  EXPECT_EQ(info.harness, std::optional(core::agents::HarnessId::Claude));
  std::unique_lock lock(events->mutex);
  ASSERT_TRUE(events->changed.wait_for(lock, 20s, [&] { return !events->exits.empty(); }));
  EXPECT_EQ(events->created, std::vector<std::string>{"gap"});
  EXPECT_EQ(events->shown, "c1 c2 c3 c4 ");
  EXPECT_EQ(events->exits, std::vector<std::optional<int32_t>>{7});
  EXPECT_EQ(owners, (std::vector<std::string>{"record gone ssh://box/repo", "drop gone",
                                              "record gap ssh://box/repo", "drop gap"}));
  // An agent replaces the host's shell.
  EXPECT_TRUE(host.logged("write gap exec claude --resume\r"));
}

TEST(RemoteTerminal, CreatingAndFindingHostSessions) {
  TerminalHost host;
  EXPECT_EQ(create_remote_terminal(host.host.entry, "s1", "/home/me/repo", 80, 24), 4242u);
  EXPECT_TRUE(host.logged(
      R"(create s1 /home/me/repo [["COLORTERM", "truecolor"], ["TERM_PROGRAM", "vesk-ide"]])"));
  EXPECT_EQ(create_remote_terminal(host.host.entry, "existing", "/r", 80, 24), std::nullopt);
  try {
    create_remote_terminal(host.host.entry, "nopid", "/r", 80, 24);
    ADD_FAILURE() << "an answer without pid was taken";
  } catch (const ServerConnectionError& error) {
    EXPECT_EQ(error.kind(), ConnectionErrorKind::InvalidResponse);
  }
  EXPECT_NO_THROW(find_remote_terminal(host.host.entry, "kept"));
  try {
    find_remote_terminal(host.host.entry, "gone");
    ADD_FAILURE() << "a session the host does not keep was found";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "no session gone");
  }
}

}  // namespace
}  // namespace vesk::desktop::remote
