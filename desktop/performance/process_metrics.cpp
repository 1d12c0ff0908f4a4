#include "desktop/performance/process_metrics.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace vesk::desktop::performance {
namespace {

int open_read_only(const char* path, int extra = 0) { return ::open(path, O_RDONLY | O_CLOEXEC | extra); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The file from its start into `buffer`; the text read, empty on failure. These files are made
// whole at each read from their start, so one read that leaves room in the buffer has them all.
std::string_view read_from_start(int fd, char* buffer, size_t size) {
  if (fd < 0) return {};
  ssize_t n;
  do {
    n = ::pread(fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0 ? std::string_view(buffer, static_cast<size_t>(n)) : std::string_view();
}

std::optional<uint64_t> leading_number(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return value;
}

// Entries of an open directory, counted from its start, the directory's own handle left out.
std::optional<uint64_t> count_entries(int dir_fd) {
  if (dir_fd < 0 || ::lseek(dir_fd, 0, SEEK_SET) != 0) return std::nullopt;
  alignas(8) char buffer[8192];
  uint64_t count = 0;
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    for (long offset = 0; offset < n;) {
      unsigned short length;
      std::memcpy(&length, buffer + offset + 16, sizeof length);
      const char* name = buffer + offset + 19;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ++count;
      offset += length;
    }
  }
  return count > 0 ? count - 1 : 0;
}

}  // namespace

std::optional<StatFigures> parse_proc_stat(std::string_view text, uint64_t clock_ticks,
                                           uint64_t page_size) {
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos || clock_ticks == 0) return std::nullopt;
  text.remove_prefix(close + 1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // Field 3, the state, is a letter; numbers follow from field 4 (ppid) on.
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  text.remove_prefix(space);
  uint64_t fields[21] = {};  // fields 4 to 24
  for (uint64_t& field : fields) {
    // Some fields may be negative (priority, nice): read their digits only.
    while (!text.empty() && (text.front() == ' ' || text.front() == '-')) text.remove_prefix(1);
    const auto value = leading_number(text);
    if (!value) return std::nullopt;
    field = *value;
  }
  StatFigures figures;
  figures.cpu_time_ms = (fields[14 - 4] + fields[15 - 4]) * 1000 / clock_ticks;
  figures.threads = fields[20 - 4];
  figures.rss_kib = fields[24 - 4] * page_size / 1024;
  return figures;
}

std::optional<double> parse_load_1m(std::string_view loadavg) {
  const size_t end = loadavg.find(' ');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  double value = 0;
  const auto [last, error] = std::from_chars(loadavg.data(), loadavg.data() + end, value);
  if (error != std::errc() || last != loadavg.data() + end) return std::nullopt;
  return value;
}

std::optional<uint64_t> parse_mem_available_kib(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  size_t at = 0;
  while ((at = meminfo.find(kKey, at)) != std::string_view::npos) {
    if (at == 0 || meminfo[at - 1] == '\n') {
      std::string_view rest = meminfo.substr(at + kKey.size());
      return leading_number(rest);
    }
    at += kKey.size();
  }
  return std::nullopt;
}

ProcessMetricsReader::ProcessMetricsReader()
    : stat_fd_(open_read_only("/proc/self/stat")),
      fd_dir_fd_(open_read_only("/proc/self/fd", O_DIRECTORY)),
      loadavg_fd_(open_read_only("/proc/loadavg")),
      meminfo_fd_(open_read_only("/proc/meminfo")) {
  if (const long ticks = ::sysconf(_SC_CLK_TCK); ticks > 0) clock_ticks_ = static_cast<uint64_t>(ticks);
  if (const long page = ::sysconf(_SC_PAGESIZE); page > 0) page_size_ = static_cast<uint64_t>(page);
}

ProcessMetricsReader::~ProcessMetricsReader() {
  close_fd(stat_fd_);
  close_fd(fd_dir_fd_);
  close_fd(loadavg_fd_);
  close_fd(meminfo_fd_);
}

std::optional<ProcessSample> ProcessMetricsReader::read_process() {
  char buffer[1024];
  ProcessSample sample;
  if (auto stat = parse_proc_stat(read_from_start(stat_fd_, buffer, sizeof buffer), clock_ticks_,
                                  page_size_)) {
    sample.cpu_time_ms = stat->cpu_time_ms;
    sample.rss_kib = stat->rss_kib;
    sample.threads = stat->threads;
  }
  sample.open_fds = count_entries(fd_dir_fd_);
  if (sample == ProcessSample{}) return std::nullopt;
  return sample;
}

std::optional<SystemSample> ProcessMetricsReader::read_system() {
  char buffer[8192];
  SystemSample sample;
  sample.load_1m = parse_load_1m(read_from_start(loadavg_fd_, buffer, sizeof buffer));
  sample.mem_available_kib = parse_mem_available_kib(read_from_start(meminfo_fd_, buffer, sizeof buffer));
  if (sample == SystemSample{}) return std::nullopt;
  return sample;
}

}  // namespace vesk::desktop::performance
