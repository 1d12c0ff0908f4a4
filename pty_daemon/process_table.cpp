#include "pty_daemon/process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "pty_daemon/unix_socket.hpp"

namespace vesk::pty_daemon {
namespace {

std::optional<ProcessInfo> read_stat(uint32_t pid, uint64_t page_size, uint64_t ticks) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  char buf[1024];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return std::nullopt;
  p += 2;  // ") "
  // Fields from 3 on: state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt
  // utime stime cutime cstime priority nice num_threads itrealvalue starttime vsize rss.
  std::vector<unsigned long long> fields;
  const char* cursor = p;
  while (*cursor && fields.size() < 22) {
    while (*cursor == ' ') ++cursor;
    if (fields.empty()) {
      // The state is a letter.
      fields.push_back(0);
      while (*cursor && *cursor != ' ') ++cursor;
      continue;
    }
    char* end = nullptr;
    fields.push_back(std::strtoull(cursor, &end, 10));
    if (end == cursor) break;
    cursor = end;
  }
  if (fields.size() < 22) return std::nullopt;
  ProcessInfo info;
  const unsigned long long ppid = fields[1];
  if (ppid > 0) info.parent = static_cast<uint32_t>(ppid);
  info.session = static_cast<uint32_t>(fields[3]);
  info.cpu_millis = (fields[11] + fields[12]) * 1000 / ticks;
  info.memory_bytes = fields[21] * page_size;
  return info;
}

struct StatUnits {
  uint64_t page_size;
  uint64_t ticks;
};

StatUnits stat_units() {
  const long clock = ::sysconf(_SC_CLK_TCK);
  return StatUnits{static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)),
                   clock > 0 ? static_cast<uint64_t>(clock) : 100};
}

// The process id an entry of /proc names; none for the other entries.
std::optional<uint32_t> process_entry(const dirent& entry) {
  char* end = nullptr;
  const unsigned long pid = std::strtoul(entry.d_name, &end, 10);
  if (end == entry.d_name || *end != '\0' || pid == 0 || pid > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(pid);
}

// Calls `visit` with every process id in /proc and the /proc descriptor.
template <class Visit>
void each_process(Visit&& visit) {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (const auto pid = process_entry(*entry)) visit(::dirfd(dir), *entry, *pid);
  }
  ::closedir(dir);
}

// The whole text of a small file; none when it cannot be opened.
std::optional<std::string> read_small_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// Whether this kernel lists each thread's children (/proc/<pid>/task/<tid>/children).
bool kernel_lists_children() {
  static const bool listed =
      ::access(("/proc/self/task/" + std::to_string(::gettid()) + "/children").c_str(), R_OK) == 0;
  return listed;
}

// The children of every thread of `pid`.
std::vector<uint32_t> listed_children(uint32_t pid) {
  std::vector<uint32_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return children;
  while (const dirent* entry = ::readdir(dir)) {
    if (!process_entry(*entry)) continue;
    const auto text = read_small_file(tasks + "/" + entry->d_name + "/children");
    if (!text) continue;
    const char* cursor = text->c_str();
    for (;;) {
      char* end = nullptr;
      const unsigned long child = std::strtoul(cursor, &end, 10);
      if (end == cursor) break;
      children.push_back(static_cast<uint32_t>(child));
      cursor = end;
    }
  }
  ::closedir(dir);
  return children;
}

}  // namespace

ProcessTable read_process_table() {
  ProcessTable table;
  const StatUnits units = stat_units();
  each_process([&](int, const dirent&, uint32_t pid) {
    if (auto info = read_stat(pid, units.page_size, units.ticks)) table.emplace(pid, *info);
  });
  return table;
}

ProcessTable read_session_processes(const std::vector<uint32_t>& leaders) {
  ProcessTable table;
  const StatUnits units = stat_units();
  if (kernel_lists_children()) {
    std::vector<uint32_t> stack(leaders.rbegin(), leaders.rend());
    while (!stack.empty()) {
      const uint32_t pid = stack.back();
      stack.pop_back();
      if (table.contains(pid)) continue;
      const auto info = read_stat(pid, units.page_size, units.ticks);
      if (!info) continue;
      table.emplace(pid, *info);
      const std::vector<uint32_t> children = listed_children(pid);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return table;
  }
  // Without the lists: the owner of each entry comes from the directory alone, and only this
  // user's processes are read to learn their session.
  const std::unordered_set<uint32_t> sessions(leaders.begin(), leaders.end());
  const uid_t user = ::geteuid();
  each_process([&](int proc, const dirent& entry, uint32_t pid) {
    struct stat st {};
    if (::fstatat(proc, entry.d_name, &st, 0) != 0 || st.st_uid != user) return;
    const auto info = read_stat(pid, units.page_size, units.ticks);
    if (info && sessions.contains(info->session)) table.emplace(pid, *info);
  });
  return table;
}

ChildrenMap children_of(const ProcessTable& table) {
  ChildrenMap children;
  for (const auto& [pid, info] : table) {
    if (info.parent) children[*info.parent].push_back(pid);
  }
  return children;
}

std::pair<uint64_t, uint64_t> sum_process_tree_usage(const ProcessTable& table,
                                                     const ChildrenMap& children, uint32_t root) {
  uint64_t memory = 0, cpu = 0;
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> stack{root};
  while (!stack.empty()) {
    const uint32_t pid = stack.back();
    stack.pop_back();
    if (!seen.insert(pid).second) continue;
    if (const auto it = table.find(pid); it != table.end()) {
      memory += it->second.memory_bytes;
      cpu += it->second.cpu_millis;
    }
    if (const auto it = children.find(pid); it != children.end()) {
      for (auto child = it->second.rbegin(); child != it->second.rend(); ++child) {
        stack.push_back(*child);
      }
    }
  }
  return {memory, cpu};
}

}  // namespace vesk::pty_daemon
