#include "desktop/agents/codex_title_stream.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "desktop/agents/codex_endpoint.hpp"
#include "desktop/agents/testing/recording_sink.hpp"
#include "desktop/persistence/terminal_sessions.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::agents {
namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The fake Codex app server, started with a token file; its port from its listening line.
class FakeAppServer {
 public:
  explicit FakeAppServer(const fs::path& folder) {
    const fs::path token_file = folder / "token";
    std::ofstream(token_file) << kToken;
    int err[2];
    EXPECT_EQ(::pipe(err), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(err[1], 2);
      ::execl(VESK_FAKE_CODEX, VESK_FAKE_CODEX, "app-server", "--listen", "ws://127.0.0.1:0",
              "--ws-auth", "capability-token", "--ws-token-file", token_file.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(err[1]);
    std::string text;
    char c;
    while (!port_ && ::read(err[0], &c, 1) == 1) {
      if (c != '\n') {
        text += c;
        continue;
      }
      port_ = parse_app_server_listen_line(text);
      text.clear();
    }
    ::close(err[0]);
  }
  ~FakeAppServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  uint16_t port() const { return port_.value_or(0); }

 private:
  pid_t pid_ = -1;
  std::optional<uint16_t> port_;
};

class CodexTitleStream : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = persistence::open_app_database(persistence::app_database_path(dir_.path()));
    persistence::insert_session_record(
        *db_, {.id = "s1", .worktree_path = "/w", .shell = "/bin/sh", .resume_id = "thr_1"});
  }
  void write_endpoint(uint16_t port) {
    std::ofstream(endpoint_) << json::to_string(Endpoint{port, kToken});
  }
  TitleSink target() { return TitleSink{"s1", "thr_1", db_, sink_}; }

  vesk::testing::TempDir dir_;
  fs::path endpoint_ = dir_.path() / "endpoint.json";
  std::shared_ptr<persistence::AppDatabase> db_;
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
};

TEST_F(CodexTitleStream, FollowsTheThreadNameThroughRenames) {
  FakeAppServer server(dir_.path());
  ASSERT_NE(server.port(), 0);
  write_endpoint(server.port());
  auto [stop, receiver] = make_stop_channel();
  std::thread stream([&, receiver = std::move(receiver)]() mutable {
    run_codex_title_stream(endpoint_, "thr_1", receiver, target());
  });
  // The read's name, then the rename; another thread's rename, the late read answer, a blank
  // name and the same name again change nothing.
  EXPECT_EQ(sink_->wait_for_count(3),
            (Events{"title s1 First", "title s1 Renamed", "title s1 Final"}));
  stop.stop();
  stream.join();
  EXPECT_EQ(sink_->events().size(), 3u);
  EXPECT_EQ(persistence::read_session_record(*db_, "s1")->agent_title, "Final");
}

TEST_F(CodexTitleStream, AWrongTokenIsRetriedUntilTheEndpointGoes) {
  FakeAppServer server(dir_.path());
  std::ofstream(endpoint_) << json::to_string(Endpoint{server.port(), std::string(64, 'f')});
  auto [stop, receiver] = make_stop_channel();
  std::thread stream([&, receiver = std::move(receiver)]() mutable {
    run_codex_title_stream(endpoint_, "thr_1", receiver, target());
  });
  fs::remove(endpoint_);
  stream.join();  // ends at its next attempt, without a stop
  EXPECT_TRUE(sink_->events().empty());
}

TEST_F(CodexTitleStream, EndsWhenItsStopIsDroppedWhileTheServerIsAway) {
  write_endpoint(1);  // nothing listens there
  auto [sender, receiver] = make_stop_channel();
  auto held = std::make_unique<StopSender>(std::move(sender));
  std::thread stream([&] { run_codex_title_stream(endpoint_, "thr_1", receiver, target()); });
  held.reset();
  stream.join();
  EXPECT_TRUE(sink_->events().empty());
}

}  // namespace
}  // namespace vesk::desktop::agents
