// vesk-server's session as the desktop sees it: the built program on pipes, with a private HOME
// and journal folder: its modes, the handshake, sequence numbers and channel 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "server/managed_checkouts.hpp"
#include "server/session_test_support.hpp"
#include "server/thread_scope.hpp"
#include "testing/git_repo.hpp"
#include "testing/server_client.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace msg = rpc::message;
using testing::ServerClient;
using testing::ServerHome;
using namespace session_test;

const fs::path kProgram = VESK_SERVER_PROGRAM;

// ----- modes
// ---------------------------------------------------------------------------------------

TEST(ServerModes, ArgumentsPickTheModeAndItsExit) {
  const std::string usage =
      "usage: vesk-server --version | --stdio [host-id] | --cli <tool> | --pty-daemon <dir> "
      "(Linux)\n";
  struct Row {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  const std::vector<Row> rows = {
      {{"--version"}, 0, "vesk-server 0.9.13\n", ""},
      {{"--version", "--cli"}, 1, "", usage},
      {{}, 1, "", usage},
      {{"--help"}, 1, "", usage},
      {{"--stdio", "a", "b"}, 1, "", usage},
      {{"--pty-daemon"}, 1, "", usage},
      {{"--pty-daemon", "a", "b"}, 1, "", usage},
      {{"--pty-daemon", "/dev/null"},
       1,
       "",
       "the daemon folder /dev/null is not a folder: Not a directory\n"},
      {{"--stdio"}, 1, "", "invalid remote frame\n"},  // input closed before the first frame
      {{"--agent-hook", "claude", "Stop"}, 0, "{}\n", ""},
  };
  ServerHome home;
  for (const Row& row : rows) {
    ServerClient server(kProgram, home, row.args);
    server.close_input();
    EXPECT_EQ(server.read_rest(), row.out) << row.args.size();
    EXPECT_EQ(server.wait(), row.code);
    EXPECT_EQ(server.stderr_text(), row.err);
  }
}

TEST(ServerModes, HostIdNamesOneHubFolderInAnyForm) {
  ServerHome home;
  for (const char* id : {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E5504410B1426F9247BB680E5FE0C8",
                         "{67e55044-10b1-426f-9247-bb680e5fe0c8}"}) {
    ServerClient server(kProgram, home, {"--stdio", id});
    server.handshake();
    server.close_input();
    EXPECT_EQ(server.wait(), 0) << server.stderr_text();
  }
  const fs::path hub = home.home() / ".vesk-server" / "h-67e5504410b1426f9247bb680e5fe0c8";
  ASSERT_TRUE(fs::is_directory(hub));
  EXPECT_EQ(fs::status(hub).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(home.home() / ".vesk-server"), fs::directory_iterator()),
      1);

  ServerClient bad(kProgram, home, {"--stdio", "not-a-uuid"});
  bad.handshake();  // the hello names the journal first
  EXPECT_EQ(bad.wait(), 1);
  EXPECT_EQ(bad.stderr_text(), "invalid remote frame\n");
}

TEST(ServerModes, SessionDropsTheVariablesThatSteerGitAndGh) {
  testing::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  ServerHome home(repo.temp().path());
  const fs::path seen = home.bin() / "claude-env";
  home.add_program("claude", "#!/bin/sh\ncat >/dev/null\nenv >'" + seen.string() +
                                 "'\nprintf 'Drafted subject\\n\\nBody\\n'\n");
  const std::vector<std::string> names = {
      "GIT_DIR",          "GIT_WORK_TREE",         "GIT_COMMON_DIR", "GIT_INDEX_FILE",
      "GIT_CONFIG_COUNT", "GIT_CONFIG_PARAMETERS", "GH_REPO",        "GH_HOST",
      "GH_DEBUG",         "GH_FORCE_TTY",          "GH_PAGER",       "PAGER"};
  std::vector<std::string> steering;
  for (const std::string& name : names) steering.push_back(name + "=/nonexistent");
  steering.push_back("VESK_KEPT=1");
  ServerClient server(kProgram, home, {"--stdio"}, steering);
  server.handshake();
  const rpc::ResponseResult drafted = server.call(draft_request(repo.root()));
  EXPECT_EQ(json_text(value_of(drafted)).find("Drafted subject") != std::string::npos, true)
      << json_text(value_of(drafted));
  const std::string env = "\n" + testing::read_file(seen);
  for (const std::string& name : names) {
    EXPECT_EQ(env.find("\n" + name + "="), std::string::npos) << name;
  }
  EXPECT_NE(env.find("\nVESK_KEPT=1"), std::string::npos);
}

// ----- handshake, sequence numbers, channel 0
// -------------------------------------------------------

std::string length_prefix(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xff),
          static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff)};
}

TEST(ServerSession, ProtocolViolationsEndTheSession) {
  struct Row {
    const char* name;
    bool handshake;  // a correct handshake first
    std::function<void(ServerClient&)> act;
    std::string error;
    bool hello_null_reply = false;  // a wrong first frame still gets hello {5, null}
  };
  const std::string invalid = "invalid remote frame\n";
  const std::vector<Row> rows = {
      {"ping as first frame", false,
       [](ServerClient& s) {
         s.send_frame({0, 0, 0, msg::Ping{}});
       },
       invalid, true},
      {"hello of version 4", false, [](ServerClient& s) { s.send_frame(hello_frame(4)); },
       "remote protocol version 4 is incompatible with 5\n", true},
      {"hello on channel 3", false,
       [](ServerClient& s) {
         s.send_frame({3, 0, 0, msg::Hello{5, {}}});
       },
       invalid, true},
      {"hello naming a journal", false,
       [](ServerClient& s) { s.send_frame(hello_frame(5, core::json::Uuid::v4())); }, invalid},
      {"seq 3 after 1", true,
       [](ServerClient& s) {
         s.send(0, msg::Ping{});
         s.read();
         s.send_frame({0, 3, 1, msg::Ping{}});
       },
       invalid},
      {"ack beyond what was sent", true,
       [](ServerClient& s) {
         s.send_frame({0, 1, 5, msg::Ping{}});
       },
       invalid},
      {"ack going back", true,
       [](ServerClient& s) {
         s.send(0, msg::Ping{});
         s.read();
         s.send(0, msg::Ping{});  // ack 1
         s.read();
         s.send_frame({0, 3, 0, msg::Ping{}});
       },
       invalid},
      {"ping on channel 5", true, [](ServerClient& s) { s.send(5, msg::Ping{}); }, invalid},
      {"request on channel 0", true,
       [](ServerClient& s) {
         s.send(0, msg::Request{core::json::Uuid::v4(), rpc::request::TerminalList{}});
       },
       invalid},
      {"hello after the handshake", true, [](ServerClient& s) { s.send(0, msg::Hello{}); },
       invalid},
      {"streamFailed from the desktop", true,
       [](ServerClient& s) { s.send(4, msg::StreamFailed{}); }, invalid},
      {"a response from the desktop", true,
       [](ServerClient& s) { s.send(4, rpc::ResponseResult(core::json::Value())); }, invalid},
      {"length 0", true, [](ServerClient& s) { s.send_bytes(length_prefix(0)); },
       "remote frame exceeds its size limit\n"},
      {"length 33554433", true, [](ServerClient& s) { s.send_bytes(length_prefix(33'554'433)); },
       "remote frame exceeds its size limit\n"},
      {"input ends inside a frame", true,
       [](ServerClient& s) {
         s.send_bytes(length_prefix(40) + "{\"channel\"");
         s.close_input();
       },
       "remote stream: failed to fill whole buffer\n"},
      {"a payload that is not a frame", true,
       [](ServerClient& s) { s.send_bytes(length_prefix(2) + "[]"); }, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ServerHome home;
    ServerClient server(kProgram, home);
    if (row.handshake) server.handshake();
    row.act(server);
    if (row.hello_null_reply) {
      std::optional<rpc::Frame> reply = server.read();
      ASSERT_TRUE(reply);
      EXPECT_EQ(*reply, hello_frame());
    }
    server.close_input();
    server.read_rest();
    EXPECT_EQ(server.wait(), 1);
    if (row.error.empty()) {
      EXPECT_TRUE(server.stderr_text().starts_with("remote frame: ")) << server.stderr_text();
    } else {
      EXPECT_EQ(server.stderr_text(), row.error);
    }
  }
}

TEST(ServerSession, PingsStreamInputAndCleanEnd) {
  ServerHome home;
  ServerClient server(kProgram, home);
  server.handshake();
  server.send(7, msg::TerminalWrite{"dropped"});  // a channel never opened
  server.send(0, msg::Ping{});
  std::optional<rpc::Frame> pong = server.read();
  ASSERT_TRUE(pong);
  EXPECT_EQ(*pong, (rpc::Frame{0, 1, 2, msg::Pong{}}));
  server.send_frame({0, 3, 1, msg::Ping{}});  // the same ack again is accepted
  ASSERT_TRUE(server.read());
  server.close_input();
  EXPECT_EQ(server.wait(), 0) << server.stderr_text();
}

// A session thread that lets an exception out fails the session once every thread has ended.
TEST(ServerSession, ThreadScopeWaitsForAllAndFailsAfterAnEscape) {
  ThreadScope clean;
  std::atomic<int> done{0};
  clean.spawn([&] { ++done; });
  EXPECT_NO_THROW(clean.wait());

  ThreadScope scope;
  scope.spawn([] { throw std::runtime_error("broken"); });
  scope.spawn([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++done;
  });
  try {
    scope.wait();
    ADD_FAILURE() << "wait returned";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "a scoped thread panicked");
  }
  EXPECT_EQ(done, 2);
}

TEST(ServerSession, InputOnAWatchChannelIsTakenAndDropped) {
  testing::GitRepo repo;
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(sink, 0);
  const StreamContext stream{5, std::make_shared<ChannelQueue>(),
                             std::make_shared<SessionOutput>(sink)};
  HostStreams streams;
  std::thread watch([&] { streams.watch(stream, msg::WatchSubscribe{repo.root().native()}); });
  for (int i = 0; i < 100; ++i) stream.input->push(msg::TerminalWrite{"x"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ChannelInput left;
  EXPECT_EQ(stream.input->pop_for(std::chrono::milliseconds(0), left), ChannelQueue::Wait::Empty);
  stream.input->close();
  watch.join();
  ::close(sink);
}
}  // namespace
}  // namespace vesk::server
