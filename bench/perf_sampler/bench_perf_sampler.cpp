// The performance sampler's cost per tick against reading the same files plainly, measured in the
// same run.
//
//   bench_perf_sampler      (no arguments; the daemon host is taken from the build folder)
//
// A terminal daemon runs 20 sessions and a live reader streams the capture. The sampler runs
// 1,000 ticks back to back (no sleep), asking the daemon every 8th tick. Its cost is the thread's
// CPU time plus the daemon's (from /proc/<pid>/schedstat). The reference reads, in this process
// with open/read/close, the files a tick needs: this program's /proc/<pid>/stat, /proc/loadavg and
// /proc/meminfo, and every 8th tick the 20 sessions' /proc/<pid>/stat. Both run on one thread in
// alternating blocks of 100 ticks, so that a shared machine's load falls on both alike.
#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/performance/performance_capture.hpp"
#include "desktop/performance/process_metrics.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "pty_daemon/test_daemon.hpp"

namespace vesk::bench {
namespace {

using namespace desktop::performance;
namespace pd = pty_daemon;

constexpr int kTicks = 1000;
constexpr int kSessions = 20;
constexpr int kDaemonEvery = 8;
constexpr int kBlock = 100;

double thread_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Time the process has spent on a CPU, all its threads, from /proc/<pid>/schedstat.
double process_cpu_seconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long nanoseconds = 0;
  file >> nanoseconds;
  return static_cast<double>(nanoseconds) / 1e9;
}

void read_whole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[8192];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
}

// Streams the capture's live events into nothing until told to stop.
std::thread live_reader(const LiveCredentials& credentials, std::atomic<bool>& stop) {
  return std::thread([credentials, &stop] {
    const std::string host = credentials.url.substr(7, credentials.url.size() - 7 - 8);
    const int port = std::stoi(host.substr(host.find(':') + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::fprintf(stderr, "bench_perf_sampler: the live reader could not connect\n");
      ::close(fd);
      return;
    }
    const std::string request = "GET /v1/live HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " +
                                credentials.token + "\r\n\r\n";
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    timeval timeout{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[65536];
    while (!stop.load()) (void)!::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);
  });
}

int run() {
  pd::TempDir folder;
  pd::DaemonProcess daemon(folder.path());
  pd::RawClient control(folder.path());
  std::vector<uint32_t> session_pids;
  for (int i = 0; i < kSessions; ++i) {
    const auto created = pd::expect_variant<pd::message::Created>(
        control.ask(pd::create_request("sh", {"-c", "sleep 600"})));
    if (created.pid) session_pids.push_back(*created.pid);
  }
  const auto usage = pd::read_daemon_usage(folder.path());
  if (!usage || usage->sessions != kSessions) {
    std::fprintf(stderr, "bench_perf_sampler: the daemon does not report %d sessions\n", kSessions);
    return 1;
  }

  PerformanceCapture capture(CaptureOptions{CaptureClock::system(), false});
  const uint32_t generation = capture.start([] { return true; }, {}).generation;
  const auto credentials = capture.live_connection([] { return true; });
  if (!credentials) {
    std::fprintf(stderr, "bench_perf_sampler: no live stream\n");
    return 1;
  }
  std::atomic<bool> stop_reader{false};
  std::thread reader = live_reader(*credentials, stop_reader);

  SamplerSources sources;
  sources.daemon_usage = [path = folder.path()]() -> std::optional<DaemonSessionsSample> {
    const auto totals = pd::read_daemon_usage(path);
    if (!totals) return std::nullopt;
    return DaemonSessionsSample{totals->sessions, totals->memory_kib, totals->cpu_millis};
  };

  // The sampler's 1,000 ticks and the reference's, in alternating blocks of 100 on one thread
  // of their own, so that both meet the same load on a shared machine.
  double sampler_cpu = 0;
  double daemon_cpu = 0;
  double reference_cpu = 0;
  int failed_ticks = 0;
  std::thread worker([&] {
    ::pthread_setname_np(::pthread_self(), "perf-sampler");
    ProcessMetricsReader metrics;
    const std::string own_stat = "/proc/" + std::to_string(::getpid()) + "/stat";
    std::vector<std::string> session_stats;
    for (uint32_t pid : session_pids) session_stats.push_back("/proc/" + std::to_string(pid) + "/stat");
    for (int block = 0; block < kTicks / kBlock; ++block) {
      const double daemon_before = process_cpu_seconds(daemon.pid());
      double start = thread_cpu_seconds();
      for (int tick = block * kBlock; tick < (block + 1) * kBlock; ++tick) {
        if (!capture.sample_tick(generation, static_cast<uint64_t>(tick), sources, &metrics)) ++failed_ticks;
      }
      sampler_cpu += thread_cpu_seconds() - start;
      daemon_cpu += process_cpu_seconds(daemon.pid()) - daemon_before;

      start = thread_cpu_seconds();
      for (int tick = block * kBlock; tick < (block + 1) * kBlock; ++tick) {
        read_whole(own_stat);
        read_whole("/proc/loadavg");
        read_whole("/proc/meminfo");
        if (tick % kDaemonEvery == 0) {
          for (const std::string& path : session_stats) read_whole(path);
        }
      }
      reference_cpu += thread_cpu_seconds() - start;
    }
  });
  worker.join();
  const auto report = capture.export_snapshot().report;
  size_t with_daemon = 0;
  for (const auto& sample : report.samples) with_daemon += sample.daemon_sessions.has_value() ? 1 : 0;
  stop_reader.store(true);
  reader.join();
  capture.stop();

  std::printf("ticks: %d (%zu with daemon totals, %d refused)\n", kTicks, with_daemon, failed_ticks);
  std::printf("sampler thread: %.1f us per tick\n", sampler_cpu * 1e6 / kTicks);
  std::printf("daemon: %.1f us per tick\n", daemon_cpu * 1e6 / kTicks);
  std::printf("reference: %.1f us per tick\n", reference_cpu * 1e6 / kTicks);
  std::printf("ratio perf_sampler: %.2f\n", (sampler_cpu + daemon_cpu) / reference_cpu);
  return failed_ticks == 0 && with_daemon == kTicks / kDaemonEvery ? 0 : 1;
}

}  // namespace
}  // namespace vesk::bench

int main() { return vesk::bench::run(); }
