// The desktop program's own figures (`/proc/self/stat`, `/proc/self/fd`) and the system's
// (`/proc/loadavg`, `/proc/meminfo`) for one sampler tick. The files stay open for the reader's
// life and are read again from their start at each tick, which keeps a tick to a few reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/performance/performance_records.hpp"

namespace vesk::desktop::performance {

// Parsed from the text of a `/proc/<pid>/stat` file; none when it is malformed.
struct StatFigures {
  uint64_t cpu_time_ms = 0;
  uint64_t rss_kib = 0;
  uint64_t threads = 0;
};
std::optional<StatFigures> parse_proc_stat(std::string_view text, uint64_t clock_ticks,
                                           uint64_t page_size);

// The first number of `/proc/loadavg`; the `MemAvailable` line of `/proc/meminfo` in KiB.
std::optional<double> parse_load_1m(std::string_view loadavg);
std::optional<uint64_t> parse_mem_available_kib(std::string_view meminfo);

class ProcessMetricsReader {
 public:
  ProcessMetricsReader();
  ~ProcessMetricsReader();
  ProcessMetricsReader(const ProcessMetricsReader&) = delete;
  ProcessMetricsReader& operator=(const ProcessMetricsReader&) = delete;

  // None when not one figure could be read.
  std::optional<ProcessSample> read_process();
  std::optional<SystemSample> read_system();

 private:
  int stat_fd_ = -1;
  int fd_dir_fd_ = -1;
  int loadavg_fd_ = -1;
  int meminfo_fd_ = -1;
  uint64_t clock_ticks_ = 100;
  uint64_t page_size_ = 4096;
};

}  // namespace vesk::desktop::performance
