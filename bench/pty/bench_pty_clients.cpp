// The terminal daemon's resident memory and threads under clients that send without end.
//
//   bench_pty_clients            (no arguments)
//
// Token holders: 12 links that each send a line of 64 MiB without its line feed, as fast as the
// daemon takes it, then close; the daemon's memory at its start, at its highest while they send
// (sampled every 10 ms) and once their threads have ended. Then five rounds of 4 such links, the
// memory after each: what the daemon keeps of links that are gone. Strangers: 6,000 connections
// without the token that each send half a first line; one that finds the daemon's queue full
// tries again until 10 seconds have passed since the first, and is then counted as left out. The
// daemon's threads and memory at their highest while they wait, and once they were refused or
// closed; and how long the desktop's connect and hello take, 20 times, while they wait. The
// daemon is the tests' host program, with an idle limit that outlasts the run.
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/proc_status.hpp"
#include "pty_daemon/client.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/error.hpp"
#include "pty_daemon/server.hpp"
#include "pty_daemon/test_daemon.hpp"

namespace vesk::pty_daemon {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLineBytes = size_t{64} << 20;
constexpr int kBigLinks = 12;
constexpr int kRounds = 5;
constexpr int kRoundLinks = 4;
constexpr int kStrangers = 6000;
constexpr auto kConnectFor = std::chrono::seconds(10);
constexpr int kDesktopHellos = 20;

double mib(long kib) {
  return static_cast<double>(kib) / 1024.0;
}

long threads_of(pid_t pid) {
  return bench::status_kib(std::to_string(pid), "Threads");
}

// The highest memory and thread count of a process while it lives.
class Sampler {
 public:
  explicit Sampler(pid_t pid)
      : thread_([this, pid](std::stop_token stop) {
          while (!stop.stop_requested()) {
            rss_ = std::max(rss_.load(), bench::rss_kib(pid));
            threads_ = std::max(threads_.load(), threads_of(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  long rss() const { return rss_; }
  long threads() const { return threads_; }

 private:
  std::atomic<long> rss_{0}, threads_{0};
  std::jthread thread_;
};

// Waits until the daemon is back to `threads` threads (at most a minute), then a second more, so
// that what its clients freed has been given back; its memory then.
long settled_rss(pid_t pid, long threads) {
  const auto deadline = Clock::now() + std::chrono::minutes(1);
  while (threads_of(pid) > threads && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return bench::rss_kib(pid);
}

// `count` links with the token that have each sent `line` as far as the daemon takes it (until
// none got a byte through for a second).
std::vector<std::unique_ptr<RawClient>> flood(const DaemonProcess& daemon, int count,
                                              std::string_view line) {
  std::vector<std::unique_ptr<RawClient>> links;
  std::vector<RawClient*> sending;
  for (int i = 0; i < count; ++i) {
    links.push_back(std::make_unique<RawClient>(daemon.folder()));
    sending.push_back(links.back().get());
  }
  send_while_taken(sending, line);
  return links;
}

}  // namespace
}  // namespace vesk::pty_daemon

int main() {
  using namespace vesk::pty_daemon;
  using vesk::pty_daemon::mib;
  namespace bench = vesk::bench;
  TempDir dir;
  DaemonProcess daemon(dir.path() / "daemon", {}, std::chrono::hours(1));
  const pid_t pid = daemon.pid();
  const long idle_threads = threads_of(pid);
  const std::string head = R"({"type":"list","pad":")";
  const std::string line = head + std::string(kLineBytes - head.size(), 'a');

  const long start = bench::rss_kib(pid);
  long peak_rss, peak_threads, closing_rss;
  {
    Sampler sampler(pid);
    {
      const auto links = flood(daemon, kBigLinks, line);
      peak_rss = sampler.rss();
      peak_threads = sampler.threads();
    }
    settled_rss(pid, idle_threads);
    closing_rss = sampler.rss();
  }
  const long after = bench::rss_kib(pid);
  std::printf(
      "token links: %d sending 64 MiB without a line feed: daemon memory %.1f MiB at start, %.1f "
      "MiB at most while they send (%ld threads), %.1f MiB at most while they close, %.1f MiB "
      "after\n",
      kBigLinks, mib(start), mib(peak_rss), peak_threads, mib(closing_rss), mib(after));
  std::printf("rounds of %d such links, memory after each:", kRoundLinks);
  for (int round = 0; round < kRounds; ++round) {
    flood(daemon, kRoundLinks, line);  // closed as it returns
    std::printf(" %.1f MiB", mib(settled_rss(pid, idle_threads)));
    std::fflush(stdout);
  }
  std::printf("\n");

  const std::string address = read_whole_file(daemon.folder() / kAddressFile);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, address.data(), address.size());
  const std::string half = R"({"type":"hello","token":"0123)";
  const long strangers_start = bench::rss_kib(pid);
  int connected = 0, queue_full = 0, hello_failures = 0;
  std::vector<double> hello_ms;
  {
    Sampler sampler(pid);
    {
      std::vector<Fd> strangers;
      const auto until = Clock::now() + kConnectFor;
      for (int i = 0; i < kStrangers; ++i) {
        for (;;) {
          Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
          if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            ::send(fd.get(), half.data(), half.size(), MSG_NOSIGNAL);
            strangers.push_back(std::move(fd));
            ++connected;
            break;
          }
          if (errno != EAGAIN || Clock::now() >= until) {
            ++queue_full;
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      // The desktop's connect and hello while they wait.
      for (int i = 0; i < kDesktopHellos; ++i) {
        const auto began = Clock::now();
        try {
          connect_daemon(daemon.folder());
          hello_ms.push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        } catch (const DaemonError&) {
          ++hello_failures;
        }
      }
      // Past the hello's wait of the first ones taken.
      std::this_thread::sleep_for(kHelloWait + std::chrono::seconds(2));
      peak_rss = sampler.rss();
      peak_threads = sampler.threads();
    }
  }
  const long strangers_after = settled_rss(pid, idle_threads);
  std::printf(
      "strangers: %d half first lines, %d connected, %d left out: daemon %ld threads "
      "and %.1f MiB at most (%.1f MiB before), %ld threads and %.1f MiB after they closed\n",
      kStrangers, connected, queue_full, peak_threads, mib(peak_rss), mib(strangers_start),
      threads_of(pid), mib(strangers_after));
  std::sort(hello_ms.begin(), hello_ms.end());
  std::printf(
      "the desktop's connect and hello meanwhile: %d times, median %.2f ms, slowest %.2f ms, "
      "%d failed\n",
      kDesktopHellos, hello_ms.empty() ? 0.0 : hello_ms[hello_ms.size() / 2],
      hello_ms.empty() ? 0.0 : hello_ms.back(), hello_failures);
  return 0;
}
