// vesk-server over pipes against the same work done directly, measured in the same run.
//
// status_rtt: 200 sequential `status` requests on a repository of 5,000 files (500 modified,
// 50 untracked), against the same work in this process (the registered-checkout check, the
// change list, HEAD), in alternating rounds of 20 so a busy machine weighs on both sides alike.
// read_cat: 64 `read` requests of a 2 MiB source-like text file, 8 in flight, until the last
// reply is decoded, against 64 `cat`s of the file, 8 at a time, into one pipe read by one thread
// here (the session's one pipe and one reader); the best of three alternating rounds of each.
// Goals: status_rtt at most 1.3, read_cat at most 3.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "server/managed_checkouts.hpp"
#include "bench/remote_repo.hpp"
#include "testing/git_repo.hpp"
#include "testing/server_client.hpp"

namespace fs = std::filesystem;
namespace rpc = vesk::rpc;
namespace testing = vesk::testing;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

// Runs `count` cats of `file`, `in_flight` at a time, all writing into one pipe that one thread
// reads: the shape of the server's side, whose replies share one session pipe (widened to 1 MiB,
// as vesk-server widens its output) read by one client. The number of bytes read.
size_t cats_into_one_pipe(const fs::path& file, int count, int in_flight) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
  (void)::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  std::atomic<size_t> total{0};
  std::thread reader([&] {
    std::vector<char> chunk(1 << 20);
    size_t got_all = 0;
    for (ssize_t got; (got = ::read(fds[0], chunk.data(), chunk.size())) > 0;) {
      got_all += size_t(got);
    }
    total = got_all;
  });
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::string path = file.string();
  char cat[] = "cat";
  char* argv[] = {cat, path.data(), nullptr};
  // Only the cats are waited for: the server is a child of this process too.
  std::deque<pid_t> running;
  for (int started = 0; started < count; ++started) {
    if (running.size() == size_t(in_flight)) {
      ::waitpid(running.front(), nullptr, 0);
      running.pop_front();
    }
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0) running.push_back(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  for (const pid_t pid : running) ::waitpid(pid, nullptr, 0);
  reader.join();
  ::close(fds[0]);
  return total;
}

}  // namespace

int main() {
  testing::GitRepo repo;
  const fs::path root = repo.root();
  vesk::bench::fill_status_repo(repo);
  const size_t text_size = 2 * 1024 * 1024;
  repo.write("big.cpp", vesk::bench::source_like_text(text_size));

  testing::ServerHome home(repo.temp().path());
  testing::ServerClient server(VESK_SERVER_PROGRAM, home);
  server.handshake();
  // The direct side runs git with the environment the server has.
  ::setenv("HOME", home.home().c_str(), 1);
  ::setenv("LC_ALL", "C", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  const rpc::Request status =
      rpc::request::Worktree{testing::remote_checkout_of(root), rpc::operation::Status{}};
  vesk::server::ManagedCheckouts checkouts;
  const auto direct_status = [&] {
    const std::string path = checkouts.belongs(testing::remote_checkout_of(root));
    vesk::core::json::to_value(rpc::operation::Status{}.run(path));
  };

  // ----- status round trips, in alternating rounds so both sides meet the same machine load
  constexpr int kStatusCalls = 200;
  constexpr int kStatusRound = 20;
  server.call(status);  // warm both sides' caches alike
  direct_status();
  double remote_status = 0, local_status = 0;
  for (int round = 0; round < kStatusCalls / kStatusRound; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < kStatusRound; ++i) server.call(status);
    remote_status += vesk::bench::seconds_since(start);
    start = Clock::now();
    for (int i = 0; i < kStatusRound; ++i) direct_status();
    local_status += vesk::bench::seconds_since(start);
  }

  // ----- reads, 8 in flight, against cats, 8 at a time; the best of alternating rounds
  constexpr int kReads = 64;
  constexpr int kInFlight = 8;
  constexpr int kReadRounds = 3;
  const rpc::Request read =
      rpc::request::Worktree{testing::remote_checkout_of(root), rpc::operation::Read{"big.cpp"}};
  // One round of reads through the server: its seconds, or a negative value on failure.
  const auto remote_reads = [&](size_t& bytes) -> double {
    const auto start = Clock::now();
    int sent = 0, answered = 0;
    for (; sent < kInFlight; ++sent) {
      server.send(server.next_channel(), rpc::message::Request{vesk::core::json::Uuid::v4(), read});
    }
    while (answered < kReads) {
      std::optional<rpc::Frame> frame = server.read();
      if (!frame) {
        std::fprintf(stderr, "the server ended: %s\n", server.stderr_text().c_str());
        return -1;
      }
      const auto& body = static_cast<const rpc::Message::variant&>(frame->body);
      const auto* reply = std::get_if<rpc::ResponseResult>(&body);
      if (!reply) continue;
      const auto* value = std::get_if<vesk::core::json::Value>(
          &static_cast<const rpc::ResponseResult::variant&>(*reply));
      if (!value) {
        std::fprintf(stderr, "a read failed\n");
        return -1;
      }
      bytes += rpc::read_result<rpc::operation::Read>(*value).content.size();
      ++answered;
      if (sent < kReads) {
        server.send(server.next_channel(),
                    rpc::message::Request{vesk::core::json::Uuid::v4(), read});
        ++sent;
      }
    }
    return vesk::bench::seconds_since(start);
  };
  const auto cat_reads = [&](size_t& bytes) {
    const auto start = Clock::now();
    bytes = cats_into_one_pipe(root / "big.cpp", kReads, kInFlight);
    return vesk::bench::seconds_since(start);
  };
  double remote_read = 1e9, local_read = 1e9;
  size_t read_bytes = 0, cat_bytes = 0;
  for (int round = 0; round < kReadRounds; ++round) {
    read_bytes = 0;
    const double remote = remote_reads(read_bytes);
    if (remote < 0) return 1;
    remote_read = std::min(remote_read, remote);
    local_read = std::min(local_read, cat_reads(cat_bytes));
  }

  const double mib = 1024.0 * 1024.0;
  std::printf("status: remote %.2f ms, direct %.2f ms per call\n",
              remote_status * 1000 / kStatusCalls, local_status * 1000 / kStatusCalls);
  std::printf("read: vesk-server %.1f MiB/s, cat %.1f MiB/s\n",
              double(read_bytes) / mib / remote_read, double(cat_bytes) / mib / local_read);
  std::printf("goal status_rtt: at most 1.3\ngoal read_cat: at most 3\n");
  std::printf("ratio status_rtt: %.3f\n", remote_status / local_status);
  std::printf("ratio read_cat: %.3f\n", remote_read / local_read);
  return 0;
}
