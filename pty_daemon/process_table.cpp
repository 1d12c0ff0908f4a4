#include "pty_daemon/process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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
  info.cpu_millis = (fields[11] + fields[12]) * 1000 / ticks;
  info.memory_bytes = fields[21] * page_size;
  return info;
}

}  // namespace

ProcessTable read_process_table() {
  ProcessTable table;
  const uint64_t page_size = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const long clock = ::sysconf(_SC_CLK_TCK);
  const uint64_t ticks = clock > 0 ? static_cast<uint64_t>(clock) : 100;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return table;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid == 0) continue;
    if (auto info = read_stat(static_cast<uint32_t>(pid), page_size, ticks)) {
      table.emplace(static_cast<uint32_t>(pid), *info);
    }
  }
  ::closedir(dir);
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
