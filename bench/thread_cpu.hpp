// The CPU each thread of a process takes while it is watched, from /proc/<pid>/task: user and
// system time and the times it waited (voluntary context switches), by thread name.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace vesk::bench {

struct ThreadCpu {
  std::string name;
  double user = 0;  // seconds
  double system = 0;
  uint64_t waits = 0;  // voluntary context switches
  double total() const { return user + system; }
};

namespace detail {

// Empty when the file cannot be read, as when its thread ended between the listing and the read
// (the stream's read then fails with ESRCH, which it throws).
inline std::string read_whole(const std::filesystem::path& file) {
  try {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace detail

// User and system seconds of a /proc stat line (fields 14 and 15, after the name's closing
// parenthesis at `close`).
inline std::pair<double, double> stat_cpu_seconds(const std::string& stat, size_t close) {
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  const auto tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return {static_cast<double>(utime) / tick, static_cast<double>(stime) / tick};
}

// One reading of each thread of `pid`, by thread id.
inline std::map<std::string, ThreadCpu> read_thread_cpu(pid_t pid) {
  std::map<std::string, ThreadCpu> threads;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string stat = detail::read_whole(task.path() / "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ThreadCpu thread;
    thread.name = stat.substr(open + 1, close - open - 1);
    std::tie(thread.user, thread.system) = stat_cpu_seconds(stat, close);
    std::istringstream status(detail::read_whole(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        thread.waits = std::stoull(line.substr(line.find(':') + 1));
      }
    }
    threads[task.path().filename().string()] = std::move(thread);
  }
  return threads;
}

// Reads the threads of a process every 20 ms while it lives, so that a thread that ends meanwhile
// still counts with its last reading; a thread born meanwhile counts from 0.
class ThreadSampler {
 public:
  explicit ThreadSampler(pid_t pid) : pid_(pid) {
    first_ = read_thread_cpu(pid);
    last_ = first_;
    thread_ = std::thread([this] {
      while (!done_) {
        take();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~ThreadSampler() { stop(); }
  ThreadSampler(const ThreadSampler&) = delete;
  ThreadSampler& operator=(const ThreadSampler&) = delete;

  // What each thread name took while watched, most CPU first.
  std::vector<ThreadCpu> stop() {
    if (thread_.joinable()) {
      done_ = true;
      thread_.join();
      take();
    }
    std::map<std::string, ThreadCpu> by_name;
    for (const auto& [tid, thread] : last_) {
      ThreadCpu& sum = by_name[thread.name];
      sum.name = thread.name;
      const auto was = first_.find(tid);
      const ThreadCpu before = was == first_.end() ? ThreadCpu{} : was->second;
      sum.user += thread.user - before.user;
      sum.system += thread.system - before.system;
      sum.waits += thread.waits - before.waits;
    }
    std::vector<ThreadCpu> spent;
    for (auto& [name, thread] : by_name) spent.push_back(std::move(thread));
    std::sort(spent.begin(), spent.end(),
              [](const ThreadCpu& a, const ThreadCpu& b) { return a.total() > b.total(); });
    return spent;
  }

 private:
  void take() {
    for (auto& [tid, thread] : read_thread_cpu(pid_)) last_[tid] = std::move(thread);
  }

  const pid_t pid_;
  std::map<std::string, ThreadCpu> first_;
  std::map<std::string, ThreadCpu> last_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The CPU seconds of the threads whose names start with `prefix`.
inline double spent_by(const std::vector<ThreadCpu>& spent, std::string_view prefix) {
  double total = 0;
  for (const ThreadCpu& thread : spent) {
    if (thread.name.starts_with(prefix)) total += thread.total();
  }
  return total;
}

// The one-minute load average, or -1.
inline double load_average() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return load;
}

}  // namespace vesk::bench
