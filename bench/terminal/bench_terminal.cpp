// A terminal as the page sees it, against a raw pseudo-terminal, measured in the same run:
// vesk_ide runs windowless with the daemon on, and a client speaking the page's bridge opens a
// terminal, attaches its screen and types into it.
//
//   bench_terminal          (no arguments; vesk_ide is taken from the build folder)
//
// Throughput: `cat` of 64 MiB of coloured build-log text, timed from the typed line until the last
// byte has arrived in binary frames, against the same `cat` read straight from a raw
// pseudo-terminal. Echo: 1,000 keys into `cat`, 20 ms apart, each timed from `write_terminal` to
// its echo on the screen, against a raw pseudo-terminal's echo. After the `cat` the same terminal
// must still answer a typed line. Each step has a deadline: a step that does not finish, or a
// terminal reported as ended, fails the run with the cause.
//
// CPU: the desktop's CPU time per MiB of the `cat` (the process total from /proc/<pid>/stat),
// against the daemon's writer threads' (sampled during the `cat`, so that the writer of a link the
// daemon cut off still counts), and the desktop's link reader thread's against the same writers.
// The bytes the page received and the fresh screens it was sent are printed beside the
// throughput. Memory: the desktop's resident memory during a 256 MiB `cat` to a page that reads
// one frame per millisecond, against its start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json.hpp"
#include "bench/proc_status.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "pty_daemon/pty_process.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::bench {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using Clock = std::chrono::steady_clock;

constexpr size_t kMiB = 64;
constexpr size_t kSlowMiB = 256;
constexpr auto kSlowFrameGap = std::chrono::milliseconds(1);
constexpr size_t kBlock = 65536;
constexpr int kKeys = 1000;
constexpr auto kKeyGap = std::chrono::milliseconds(20);
constexpr std::string_view kEndMark = "END-OF-CAT";
constexpr auto kCatDeadline = std::chrono::seconds(120);
constexpr auto kStepDeadline = std::chrono::seconds(30);
// The byte after a frame's output number that marks a fresh screen.
constexpr char kScreenMark = '\xFF';

// 64 KiB of coloured log lines, as test runners and compilers print them.
std::string coloured_block() {
  static const char* const words[] = {"request", "worker", "café",   "build", "naïve",
                                      "→ done",  "cache",  "résumé", "index", "日本"};
  std::string block;
  for (int line = 0; block.size() < kBlock - 200; ++line) {
    const int n = (line * 37) % 256;
    block += "\x1b[2m12:" + std::to_string(10 + line % 50) + "\x1b[0m \x1b[1;38;5;" +
             std::to_string(n) + "mINFO\x1b[0m ";
    for (int word = 0; word < 8; ++word) {
      block += words[(line + word * 3) % 10];
      block += ' ';
    }
    block += "\x1b[38;2;" + std::to_string(n) + ";180;" + std::to_string(255 - n) + "m" +
             std::to_string(line * 7919 % 100000) + " ms\x1b[0m ok\n";
  }
  block.append(kBlock - 1 - block.size(), '.');
  block += "\n";
  return block;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A child on a raw pseudo-terminal.
pty_daemon::PtyChild raw_child(const std::string& program, std::vector<std::string> args) {
  pty_daemon::SessionCommand command = pty_daemon::SessionCommand::with_current_environment();
  command.program = program;
  command.args = std::move(args);
  command.cwd = "/tmp";
  command.set_env("TERM", "xterm-256color");
  return pty_daemon::spawn_pty_child(command, 80, 24);
}

void end_child(pty_daemon::PtyChild& child) {
  ::kill(child.pid, SIGKILL);
  ::waitpid(child.pid, nullptr, 0);
}

double raw_cat(const fs::path& file) {
  pty_daemon::PtyChild child = raw_child("/bin/cat", {file.string()});
  std::vector<char> buffer(65536);
  const auto start = Clock::now();
  while (::read(child.master.get(), buffer.data(), buffer.size()) > 0) {
  }
  const double took = seconds_since(start);
  ::waitpid(child.pid, nullptr, 0);
  return took;
}

std::vector<double> raw_echo() {
  pty_daemon::PtyChild child = raw_child("/bin/cat", {});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<double> times;
  char c;
  for (int i = 0; i < kKeys; ++i) {
    const char key = static_cast<char>('a' + i % 26);
    const auto start = Clock::now();
    (void)!::write(child.master.get(), &key, 1);
    while (::read(child.master.get(), &c, 1) == 1 && c != key) {
    }
    times.push_back(seconds_since(start) * 1000);
    std::this_thread::sleep_for(kKeyGap);
  }
  end_child(child);
  return times;
}

// The terminal bytes of a binary channel frame: after the frame's kind, channel and index, and
// the output's own sequence number.
std::string_view output_bytes(std::string_view frame) {
  return frame.size() > 13 ? frame.substr(13) : std::string_view();
}

// Ends the run with the cause when the step it watches does not finish in time.
class Deadline {
 public:
  Deadline(testing::RunningIde& ide, std::string step, std::chrono::milliseconds limit,
           const std::atomic<size_t>& bytes)
      : thread_([this, &ide, step = std::move(step), limit, &bytes] {
          std::unique_lock lock(mutex_);
          if (changed_.wait_for(lock, limit, [&] { return done_; })) return;
          std::fprintf(stderr, "%s did not finish within %.1f s (%zu bytes of output arrived)\n",
                       step.c_str(), static_cast<double>(limit.count()) / 1000, bytes.load());
          ::kill(ide.pid(), SIGKILL);
          std::_Exit(1);
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

// Clock ticks of user and system CPU time in a /proc stat line after the name's closing
// parenthesis (fields 14 and 15), in seconds.
double stat_cpu_seconds(const std::string& stat, size_t close) {
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string read_whole(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The CPU time of the whole process, threads that have ended included.
double process_cpu_seconds(pid_t pid) {
  const std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos ? 0 : stat_cpu_seconds(stat, close);
}

// One reading of each thread of `pid`: by thread id, its name and CPU seconds.
struct ThreadTime {
  std::string name;
  double seconds = 0;
};
std::map<std::string, ThreadTime> read_threads(pid_t pid) {
  std::map<std::string, ThreadTime> threads;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    const std::string stat = read_whole(task.path() / "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    threads[task.path().filename().string()] =
        ThreadTime{stat.substr(open + 1, close - open - 1), stat_cpu_seconds(stat, close)};
  }
  return threads;
}

// Whether `pid` has a thread whose name starts with `prefix`.
bool has_thread(pid_t pid, std::string_view prefix) {
  for (const auto& [tid, thread] : read_threads(pid)) {
    if (thread.name.starts_with(prefix)) return true;
  }
  return false;
}

// The CPU each thread of a process takes while it is watched, read every 50 ms, so that a thread
// that ends meanwhile (the writer of a link the daemon cut off) still counts with its last reading;
// a thread born meanwhile counts from 0.
class ThreadSampler {
 public:
  explicit ThreadSampler(pid_t pid) : pid_(pid) {
    for (auto& [tid, thread] : read_threads(pid)) first_[tid] = thread.seconds;
    take();
    thread_ = std::thread([this] {
      while (!done_) {
        take();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  ~ThreadSampler() { stop(); }

  // The CPU seconds by thread name, most first.
  std::vector<std::pair<std::string, double>> stop() {
    if (thread_.joinable()) {
      done_ = true;
      thread_.join();
      take();
    }
    std::map<std::string, double> by_name;
    for (const auto& [tid, thread] : last_) {
      const auto was = first_.find(tid);
      by_name[thread.name] += thread.seconds - (was == first_.end() ? 0 : was->second);
    }
    std::vector<std::pair<std::string, double>> spent(by_name.begin(), by_name.end());
    std::sort(spent.begin(), spent.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    return spent;
  }

 private:
  void take() {
    for (auto& [tid, thread] : read_threads(pid_)) last_[tid] = std::move(thread);
  }

  const pid_t pid_;
  std::map<std::string, double> first_;
  std::map<std::string, ThreadTime> last_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

double spent_by(const std::vector<std::pair<std::string, double>>& spent,
                std::string_view prefix) {
  double total = 0;
  for (const auto& [name, seconds] : spent) {
    if (name.starts_with(prefix)) total += seconds;
  }
  return total;
}

// The terminal daemon serving `folder`: a process other than `ide` whose command line names it
// and that runs session pumps; -1 when there is none.
pid_t daemon_pid(const fs::path& folder, pid_t ide) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (pid == ide || line.find(folder.string()) == std::string::npos) continue;
    // The daemon itself, not a process that only names its folder: it runs the sessions' pumps.
    if (has_thread(pid, "pty-pump")) return pid;
  }
  return -1;
}

// The largest resident memory of `pid` seen every 20 ms while it lives.
class PeakMemory {
 public:
  explicit PeakMemory(pid_t pid)
      : thread_([this, pid] {
          while (!done_) {
            peak_ = std::max(peak_.load(), rss_kib(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~PeakMemory() { stop(); }
  long stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

void write_log(const fs::path& file, size_t mib) {
  const std::string block = coloured_block();
  std::ofstream out(file, std::ios::binary);
  for (size_t i = 0; i < mib * (1048576 / kBlock); ++i) out << block;
}

class Page {
 public:
  explicit Page(testing::RunningIde& ide) : ide_(ide) {}

  // Bytes of output that arrived on the channel last awaited, and the fresh screens among them.
  const std::atomic<size_t>& bytes() const { return bytes_; }
  size_t screens() const { return screens_; }

  // Opens a terminal and attaches a screen on the next channel; answers (id, channel).
  std::pair<std::string, uint32_t> open_terminal(const fs::path& cwd) {
    const json::Value reply = ide_.call(
        "create_terminal", R"({"worktreePath":)" + json::to_string(json::Value(cwd.string())) +
                               R"(,"cols":120,"rows":40})");
    if (*reply.get("ok") != json::Value(true)) fail("create_terminal", reply);
    const std::string id = reply.get("data")->get("id")->as_string();
    const uint32_t channel = ++channels_;
    const json::Value attached = ide_.call(
        "terminal_attach", R"({"id":)" + json::to_string(json::Value(id)) +
                               R"(,"onOutput":"__CHANNEL__:)" + std::to_string(channel) + R"("})");
    if (*attached.get("ok") != json::Value(true)) fail("terminal_attach", attached);
    return {id, channel};
  }

  // Opens a terminal that the daemon holds: on a busy machine the daemon the first terminal
  // starts may answer too late for it, which then runs in the program itself.
  std::pair<std::string, uint32_t> open_daemon_terminal(const fs::path& cwd) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      auto opened = open_terminal(cwd);
      const json::Value status = ide_.call("pty_daemon_status", "{}");
      const json::Value* data = status.get("data");
      const json::Value* sessions = data != nullptr ? data->get("sessions") : nullptr;
      if (sessions != nullptr && sessions->is_number() && json::to_string(*sessions) != "0") {
        return opened;
      }
      std::fprintf(stderr, "the daemon does not hold the terminal (%s); opening another\n",
                   json::to_string(status).c_str());
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::fprintf(stderr, "the daemon took none of 5 terminals\n");
    std::exit(1);
  }

  // Sends a write_terminal call without waiting for its answer.
  void type(const std::string& id, const std::string& text) {
    ide_.send(R"({"id":)" + std::to_string(++calls_) + R"(,"cmd":"write_terminal","args":{"id":)" +
              json::to_string(json::Value(id)) + R"(,"data":)" +
              json::to_string(json::Value(text)) + "}}");
  }

  // Reads frames until the output on `channel` holds `text` after what was seen so far. A
  // terminal reported as ended fails the run.
  void await_output(uint32_t channel, std::string_view text,
                    std::chrono::milliseconds frame_gap = {}) {
    bytes_ = 0;
    screens_ = 0;
    for (;;) {
      if (frame_gap.count() > 0) std::this_thread::sleep_for(frame_gap);
      bool binary = false;
      const std::string frame = ide_.read_frame(binary);
      if (!binary && frame.find("\"terminal-exit\"") != std::string::npos) {
        std::fprintf(stderr, "a terminal was reported as ended after %zu bytes of output: %s\n",
                     bytes_.load(), frame.c_str());
        std::exit(1);
      }
      if (!binary || frame.size() < 5) continue;
      uint32_t frame_channel = 0;
      std::memcpy(&frame_channel, frame.data() + 1, 4);
      if (frame_channel != channel) continue;
      std::string_view output = output_bytes(frame);
      if (output.starts_with(kScreenMark)) {
        ++screens_;
        output.remove_prefix(1);
      }
      bytes_ += output.size();
      tail_ += output;
      if (tail_.find(text) != std::string::npos) {
        tail_.clear();
        return;
      }
      if (tail_.size() > 4 * text.size()) tail_.erase(0, tail_.size() - text.size());
    }
  }

 private:
  [[noreturn]] static void fail(const char* what, const json::Value& reply) {
    std::fprintf(stderr, "%s failed: %s\n", what, json::to_string(reply).c_str());
    std::exit(1);
  }

  testing::RunningIde& ide_;
  uint64_t calls_ = 1000000;
  uint32_t channels_ = 0;
  std::string tail_;
  std::atomic<size_t> bytes_{0};
  size_t screens_ = 0;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

int run() {
  testing::TempDir root;
  const fs::path file = root.path() / "build.log";
  write_log(file, kMiB);
  const fs::path big_file = root.path() / "big.log";
  write_log(big_file, kSlowMiB);
  const testing::IdeFolders folders = testing::IdeFolders::under(root.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":true}})";

  const double raw_seconds = raw_cat(file);
  const std::vector<double> raw_echoes = raw_echo();

  double ws_seconds = 0;
  double ide_cpu = 0, writer_cpu = 0;
  pid_t daemon = -1;
  size_t cat_bytes = 0, cat_screens = 0;
  long slow_start_kib = 0, slow_peak_kib = 0;
  std::vector<std::pair<std::string, double>> ide_threads;
  std::vector<double> echoes;
  {
    testing::RunningIde ide(VESK_IDE_PATH, folders, {{"SHELL", "/bin/sh"}, {"PS1", "$ "}});
    Page page(ide);
    const auto [id, channel] = page.open_daemon_terminal(root.path());
    daemon = daemon_pid(folders.home, ide.pid());
    const double ide_cpu_start = process_cpu_seconds(ide.pid());
    ThreadSampler ide_sampler(ide.pid());
    std::optional<ThreadSampler> daemon_sampler;
    if (daemon > 0) daemon_sampler.emplace(daemon);
    const auto start = Clock::now();
    {
      Deadline deadline(ide, "the cat", kCatDeadline, page.bytes());
      page.type(id, "cat build.log; printf 'END-OF-%s\\n' CAT\r");
      page.await_output(channel, kEndMark);
    }
    ws_seconds = seconds_since(start);
    cat_bytes = page.bytes();
    cat_screens = page.screens();
    ide_cpu = process_cpu_seconds(ide.pid()) - ide_cpu_start;
    ide_threads = ide_sampler.stop();
    if (daemon_sampler) writer_cpu = spent_by(daemon_sampler->stop(), "pty-client-out");
    {
      Deadline deadline(ide, "a line typed after the cat", kStepDeadline, page.bytes());
      page.type(id, "echo typed-$((20+22))\r");
      page.await_output(channel, "typed-42");
    }

    {
      const auto [slow_id, slow_channel] = page.open_terminal(root.path());
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      slow_start_kib = rss_kib(ide.pid());
      PeakMemory peak(ide.pid());
      Deadline deadline(ide, "the cat to a slow page", 2 * kCatDeadline, page.bytes());
      page.type(slow_id, "cat big.log; printf 'END-OF-%s\\n' CAT\r");
      page.await_output(slow_channel, kEndMark, kSlowFrameGap);
      slow_peak_kib = peak.stop();
    }

    const auto [echo_id, echo_channel] = page.open_terminal(root.path());
    page.type(echo_id, "exec cat\r");
    page.await_output(echo_channel, "exec cat");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Deadline deadline(ide, "the echo keys", kStepDeadline + kKeys * kKeyGap, page.bytes());
    for (int i = 0; i < kKeys; ++i) {
      const std::string key(1, static_cast<char>('a' + i % 26));
      const auto key_start = Clock::now();
      page.type(echo_id, key);
      page.await_output(echo_channel, key);
      echoes.push_back(seconds_since(key_start) * 1000);
      std::this_thread::sleep_for(kKeyGap);
    }
    ide.stop(SIGTERM);
  }
  pty_daemon::DaemonHost host(folders.home / "daemon" / "pty-v1");
  pty_daemon::shutdown_daemon(host);

  const double p50 = percentile(echoes, 0.50);
  const double p99 = percentile(echoes, 0.99);
  const double raw_p50 = percentile(raw_echoes, 0.50);
  const double raw_p99 = percentile(raw_echoes, 0.99);
  std::printf("cat of %zu MiB: bridge %.3f s, raw pty %.3f s\n", kMiB, ws_seconds, raw_seconds);
  // A page sent a fresh screen (its backlog dropped, or its link cut off and attached again) got
  // less than the whole output.
  std::printf("the page received %.1f MiB of the %zu MiB cat, %zu fresh screens among them\n",
              static_cast<double>(cat_bytes) / 1048576.0, kMiB, cat_screens);
  std::printf("echo ms: bridge p50 %.3f p99 %.3f, raw pty p50 %.3f p99 %.3f\n", p50, p99, raw_p50,
              raw_p99);
  if (writer_cpu > 0) {
    std::printf("cpu ms per MiB: desktop %.2f, daemon writer %.2f\n", ide_cpu * 1000 / kMiB,
                writer_cpu * 1000 / kMiB);
  } else {
    std::printf("cpu ms per MiB: desktop %.2f; daemon writer not measured (%s)\n",
                ide_cpu * 1000 / kMiB,
                daemon > 0 ? "its writer threads took no measurable time" : "no daemon found");
  }
  std::printf("desktop threads, cpu ms per MiB:");
  for (size_t i = 0; i < ide_threads.size() && i < 5; ++i) {
    std::printf(" %s %.2f", ide_threads[i].first.c_str(), ide_threads[i].second * 1000 / kMiB);
  }
  std::printf("\n");
  std::printf("memory during a %zu MiB cat to a slow page: %.1f MiB at start, %.1f MiB at most\n",
              kSlowMiB, slow_start_kib / 1024.0, slow_peak_kib / 1024.0);
  std::printf("ratio terminal_ws: %.3f (page received %zu bytes, %zu screens)\n",
              ws_seconds / raw_seconds, cat_bytes, cat_screens);
  if (writer_cpu > 0) {
    std::printf("ratio desktop_cpu_per_writer_cpu: %.3f\n", ide_cpu / writer_cpu);
    // The two ends of the daemon's link: its writer threads and the desktop's thread that reads it.
    std::printf("ratio link_reader_cpu_per_writer_cpu: %.3f\n",
                spent_by(ide_threads, "daemon-link-rd") / writer_cpu);
  }
  std::printf("ratio echo_p50: %.3f\n", p50 / raw_p50);
  std::printf("ratio echo_p99: %.3f\n", p99 / raw_p99);
  return 0;
}

}  // namespace
}  // namespace vesk::bench

int main() {
  try {
    return vesk::bench::run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_terminal failed: %s\n", e.what());
    return 1;
  }
}
