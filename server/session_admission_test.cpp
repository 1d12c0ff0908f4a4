// vesk-server's admission of requests: how many run at once, how many replies may wait for their
// acknowledgement, and the requests still running when the desktop's input ends.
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

#include "core/agents/commit_message_draft.hpp"
#include "server/session_test_support.hpp"
#include "server/stdio_session.hpp"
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

// ----- admission
// ----------------------------------------------------------------------------------

// A `claude` that drafts only once the test releases it; it notes each start.
TEST(ServerAdmission, EightRunAndTheNinthIsRefusedAtOnce) {
  testing::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  ServerHome home(repo.temp().path());
  HeldClaude claude(home);
  ServerClient server(kProgram, home);
  server.handshake();
  for (uint32_t channel = 1; channel <= 9; ++channel) {
    server.send(channel, msg::Request{core::json::Uuid::v4(), draft_request(repo.root())});
  }
  std::optional<rpc::Frame> first = server.read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->channel, 9u);
  EXPECT_EQ(body_of(*first), rpc::Message::variant(rpc::ResponseResult(rpc::RpcFailure{
                                 rpc::RpcFailureKind::Internal, kTooManyRequestsText})));
  claude.release();
  std::set<uint32_t> answered;
  for (int i = 0; i < 8; ++i) {
    std::optional<rpc::Frame> reply = server.read();
    ASSERT_TRUE(reply);
    answered.insert(reply->channel);
    const auto& result = std::get<rpc::ResponseResult>(body_of(*reply));
    EXPECT_EQ(core::json::from_value<core::agents::DraftedMessage>(value_of(result)).summary,
              "Drafted subject");
  }
  EXPECT_EQ(answered.size(), 8u);
  EXPECT_EQ(claude.started(), 8u);
}

TEST(ServerAdmission, SixteenUnacknowledgedRepliesHoldNewRequests) {
  testing::GitRepo repo;
  ServerHome home(repo.temp().path());
  ServerClient server(kProgram, home);
  server.handshake();
  server.hold_acks();
  const rpc::Request stage_nothing =
      rpc::request::Worktree{testing::remote_checkout_of(repo.root()), op::Stage{}};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(value_of(server.call(stage_nothing)), core::json::Value());
  }
  EXPECT_EQ(journal_entries(home), 32u);
  const rpc::Request status =
      rpc::request::Worktree{testing::remote_checkout_of(repo.root()), op::Status{}};
  EXPECT_EQ(failure_of(server.call(status)).message, kTooManyRequestsText);
  server.release_acks();
  server.acknowledge();
  EXPECT_EQ(journal_entries(home), 0u);
  value_of(server.call(status));
  EXPECT_EQ(journal_entries(home), 0u);  // a read-only request leaves no journal files
}

TEST(ServerAdmission, RequestsRunningAtTheEndOfInputStillAnswer) {
  testing::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  ServerHome home(repo.temp().path());
  HeldClaude claude(home);
  ServerClient server(kProgram, home);
  server.handshake();
  server.send(1, msg::Request{core::json::Uuid::v4(), draft_request(repo.root())});
  server.send(1, msg::StreamAbort{});  // does not stop a request
  while (claude.started() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  server.close_input();
  claude.release();
  std::optional<rpc::Frame> reply = server.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->channel, 1u);
  EXPECT_TRUE(
      std::holds_alternative<core::json::Value>(static_cast<const rpc::ResponseResult::variant&>(
          std::get<rpc::ResponseResult>(body_of(*reply)))));
  EXPECT_EQ(server.wait(), 0) << server.stderr_text();
}

}  // namespace
}  // namespace vesk::server
