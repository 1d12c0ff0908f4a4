// The desktop's road to a host over a real loopback sshd, against plain ssh doing the same work in
// the same run.
//
// remote_status: 200 sequential `status` operations through run_on_target on a host repository of
// 5,000 files (500 modified, 50 untracked), against the same git commands (status, the two
// numstats, HEAD) sent as lines into one open `ssh <alias> sh` and read up to a marker. Rounds of
// 20 alternate so a busy machine weighs on both sides alike. Goal: at most 1.3.
// remote_terminal: `cat` of a 16 MiB source-like file up to a marker in an open remote terminal
// (the host's terminal daemon through the server link), against the same in an open
// `ssh -tt <alias>` shell; the best of three alternating rounds. Goal: at most 2.0.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/best_of.hpp"
#include "bench/remote_repo.hpp"
#include "desktop/remote/host_registry_checkouts.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/remote_terminal.hpp"
#include "desktop/remote/server_calls.hpp"
#include "desktop/remote/ssh_test_host.hpp"
#include "desktop/worktrees/worktree_routing.hpp"
#include "testing/git_repo.hpp"

namespace fs = std::filesystem;
namespace remote = vesk::desktop::remote;
namespace worktrees = vesk::desktop::worktrees;
namespace rpc = vesk::rpc;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

constexpr std::string_view kMarker = "__vesk_bench_done__";
// Prints the marker without the command line holding it, so an echoed line never matches.
const std::string kPrintMarker = "printf '%s%s\\n' __vesk_bench _done__";

// An `ssh` child with its input and output on pipes, ended when this goes.
class PlainSsh {
 public:
  explicit PlainSsh(std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    args.insert(args.begin(), "ssh");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "ssh", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~PlainSsh() {
    ::close(input_);
    ::close(output_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return pid_ > 0; }
  bool send(std::string_view text) const {
    while (!text.empty()) {
      const ssize_t put = ::write(input_, text.data(), text.size());
      if (put <= 0) return false;
      text.remove_prefix(size_t(put));
    }
    return true;
  }
  // Reads until the output holds the marker; the bytes read, or 0 at the end of the output.
  size_t read_to_marker() {
    size_t total = 0;
    std::vector<char> chunk(1 << 16);
    for (;;) {
      const ssize_t got = ::read(output_, chunk.data(), chunk.size());
      if (got <= 0) return 0;
      total += size_t(got);
      tail_.append(chunk.data(), size_t(got));
      if (const size_t at = tail_.find(kMarker); at != std::string::npos) {
        tail_.erase(0, at + kMarker.size());
        return total;
      }
      if (tail_.size() > kMarker.size()) tail_.erase(0, tail_.size() - kMarker.size());
    }
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string tail_;
};

// Reads the remote terminal until the marker has been shown after the command's echo.
bool read_terminal_to_marker(remote::RemotePty& pty, std::string& tail) {
  char buffer[1 << 16];
  for (;;) {
    const size_t n = pty.read(buffer, sizeof buffer);
    if (n == 0) return false;
    tail.append(buffer, n);
    if (const size_t at = tail.find(kMarker); at != std::string::npos) {
      tail.erase(0, at + kMarker.size());
      return true;
    }
    if (tail.size() > 2 * kMarker.size()) tail.erase(0, tail.size() - 2 * kMarker.size());
  }
}

}  // namespace

int main() {
  remote::Host host;
  if (!host.ready()) {
    std::fprintf(stderr, "no loopback sshd: %s\n", host.why().c_str());
    return 1;
  }
  vesk::testing::GitRepo repo;
  vesk::bench::fill_status_repo(repo);
  repo.write("big.cpp", vesk::bench::source_like_text(16 * 1024 * 1024));
  const std::string root = repo.root().native();

  vesk::testing::TempDir home;
  remote::RemoteState state(home.path(),
                            vesk::desktop::persistence::open_app_database(
                                vesk::desktop::persistence::app_database_path(home.path())));
  const remote::RemoteHost box =
      state.registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt);
  const auto entry = state.hosts.entry_for(remote::HostServerConfig{
      .host_id = box.id, .alias = box.alias, .resource_folder = VESK_RESOURCE_FOLDER});
  const auto checkout =
      remote::call_server<rpc::RemoteCheckout>(*entry, rpc::request::Inspect{root});
  const remote::RemoteWorkspace saved = remote::open_remote_checkout(state, box, checkout, {});
  const worktrees::WorktreeTarget target =
      worktrees::resolve_remote_worktree(&state, "vesk-ssh://" + saved.id, "no registry");

  // ----- status round trips
  PlainSsh shell({"box", "sh"});
  if (!shell.ok()) return 1;
  const std::string git = "git -C '" + root + "' --no-optional-locks ";
  const std::string commands = git + "status --porcelain=v1 -z --untracked-files=all; " + git +
                               "diff --numstat -z --no-ext-diff --no-textconv; " + git +
                               "diff --numstat -z --no-ext-diff --no-textconv --cached; git -C '" +
                               root + "' rev-parse -q --verify HEAD; " + kPrintMarker + "\n";
  const auto plain_status = [&] {
    if (!shell.send(commands) || shell.read_to_marker() == 0) std::exit(1);
  };
  constexpr int kStatusCalls = 200;
  constexpr int kStatusRound = 20;
  worktrees::run_on_target(target, rpc::operation::Status{});  // warm both sides alike
  plain_status();
  double through_link = 0, through_plain = 0;
  for (int round = 0; round < kStatusCalls / kStatusRound; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < kStatusRound; ++i)
      worktrees::run_on_target(target, rpc::operation::Status{});
    through_link += vesk::bench::seconds_since(start);
    start = Clock::now();
    for (int i = 0; i < kStatusRound; ++i) plain_status();
    through_plain += vesk::bench::seconds_since(start);
  }

  // ----- cat of a 16 MiB file in a terminal
  const auto pid = remote::create_remote_terminal(*entry, "bench", root, 200, 50);
  auto pty = remote::start_remote_pty("bench", entry, nullptr, 200, 50, pid);
  std::string tail;
  const std::string cat_line = "cat big.cpp; " + kPrintMarker + "\r";
  PlainSsh tty({"-tt", "box"});
  if (!tty.ok()) return 1;
  if (!tty.send("cd '" + root + "'; stty -echo; " + kPrintMarker + "\n") ||
      tty.read_to_marker() == 0) {
    return 1;
  }
  pty->write("stty -echo; " + kPrintMarker + "\r");
  if (!read_terminal_to_marker(*pty, tail)) return 1;
  const double in_terminal = vesk::bench::best_of(3, [&] {
    pty->write(cat_line);
    if (!read_terminal_to_marker(*pty, tail)) std::exit(1);
  });
  const double in_plain_tty = vesk::bench::best_of(3, [&] {
    if (!tty.send("cat big.cpp; " + kPrintMarker + "\n") || tty.read_to_marker() == 0) {
      std::exit(1);
    }
  });
  pty->kill();
  pty.reset();
  state.hosts.close_all();

  std::printf("remote status: %.3f s through the link, %.3f s through plain ssh\n", through_link,
              through_plain);
  std::printf("remote terminal: %.3f s in a remote terminal, %.3f s in ssh -tt\n", in_terminal,
              in_plain_tty);
  std::printf("ratio remote_status: %.3f\n", through_link / through_plain);
  std::printf("ratio remote_terminal: %.3f\n", in_terminal / in_plain_tty);
  return 0;
}
