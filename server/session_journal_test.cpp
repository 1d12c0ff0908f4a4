// vesk-server's journal: a request id runs once, a killed server leaves the outcome unknown, and
// the sweep of old entries keeps the folder private.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "server/session_test_support.hpp"
#include "testing/git_repo.hpp"
#include "testing/server_client.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace msg = rpc::message;
namespace op = rpc::operation;
using testing::ServerClient;
using testing::ServerHome;
using namespace session_test;

const fs::path kProgram = VESK_SERVER_PROGRAM;

// ----- journal
// ------------------------------------------------------------------------------------

TEST(ServerJournal, OneIdRunsOnceAndIsNotReusedForOtherArguments) {
  testing::GitRepo repo;
  ServerHome home(repo.temp().path());
  ServerClient server(kProgram, home);
  server.handshake();
  server.hold_acks();
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  const auto commits = [&] { return repo.git({"rev-list", "--count", "HEAD"}); };
  const std::string before = commits();
  const core::json::Uuid id = core::json::Uuid::v4();
  auto commit = [&](std::string summary) {
    return rpc::Request(rpc::request::Worktree{testing::remote_checkout_of(repo.root()),
                                               op::Commit{std::move(summary), "", false, false}});
  };
  const rpc::ResponseResult first = server.call(commit("Add a"), id);
  EXPECT_EQ(value_of(first), core::json::Value());
  repo.write("b.txt", "b\n");
  repo.git({"add", "b.txt"});
  EXPECT_EQ(server.call(commit("Add a"), id), first);
  EXPECT_EQ(std::stoi(commits()), std::stoi(before) + 1);
  EXPECT_EQ(failure_of(server.call(commit("Other"), id)).message,
            "The remote request ID was reused for different arguments.");
  // A stored reply the reader refuses is answered with the reader's whole text.
  std::string hex = id.to_string();
  std::erase(hex, '-');
  testing::write_file(home.state_dir() / (hex + ".reply"),
                      R"({"Err":{"kind":"a\u0000b","message":"m"}})");
  const std::string unreadable = failure_of(server.call(commit("Add a"), id)).message;
  EXPECT_TRUE(unreadable.starts_with("remote RPC journal: ")) << unreadable;
  EXPECT_NE(unreadable.find(std::string("a\0b", 3)), std::string::npos) << unreadable;

  // A failing request is recorded and replayed like a success.
  const core::json::Uuid failing = core::json::Uuid::v4();
  const rpc::ResponseResult refused = server.call(commit(""), failing);
  EXPECT_EQ(failure_of(refused).kind, rpc::RpcFailureKind::InvalidCommit);
  EXPECT_EQ(server.call(commit(""), failing), refused);
}

TEST(ServerJournal, AKilledServerLeavesTheOutcomeUnknown) {
  testing::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  ServerHome home(repo.temp().path());
  HeldClaude claude(home);
  const core::json::Uuid id = core::json::Uuid::v4();
  {
    ServerClient server(kProgram, home);
    server.handshake();
    server.send(1, msg::Request{id, draft_request(repo.root())});
    while (claude.started() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.kill_hard();
  }
  claude.release();
  ServerClient again(kProgram, home);
  again.handshake();
  EXPECT_EQ(failure_of(again.call(draft_request(repo.root()), id)).message,
            "The server cannot identify the outcome of an earlier attempt. Refresh the remote "
            "worktree before retrying.");
}

TEST(ServerJournal, SweepIdentityAndPrivacy) {
  ServerHome home;
  const fs::path old_entry = home.state_dir() / "0123.request";
  const fs::path young_entry = home.state_dir() / "4567.request";
  testing::write_file(old_entry, "x");
  testing::write_file(young_entry, "x");
  const auto set_age = [](const fs::path& path, std::chrono::hours age) {
    const time_t when =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - age);
    struct utimbuf times {
      when, when
    };
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  };
  set_age(old_entry, std::chrono::hours(25));
  set_age(young_entry, std::chrono::hours(23));

  core::json::Uuid first_id;
  {
    ServerClient server(kProgram, home);
    first_id = server.handshake();
  }
  EXPECT_FALSE(fs::exists(old_entry));
  EXPECT_TRUE(fs::exists(young_entry));
  {
    ServerClient server(kProgram, home);
    EXPECT_EQ(server.handshake(), first_id);
  }
  fs::remove(home.state_dir() / "journal-id");
  {
    ServerClient server(kProgram, home);
    EXPECT_NE(server.handshake(), first_id);
  }

  fs::permissions(home.state_dir(), fs::perms(0755), fs::perm_options::replace);
  ServerClient refused(kProgram, home);
  refused.send_frame(hello_frame());
  refused.close_input();
  EXPECT_EQ(refused.read_rest(), "");
  EXPECT_EQ(refused.wait(), 1);
  EXPECT_EQ(refused.stderr_text(), "remote stream: the RPC journal must be private\n");
}

}  // namespace
}  // namespace vesk::server
