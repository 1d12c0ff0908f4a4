// The benches' one reader of /proc/<pid>/status: a memory field such as VmRSS or VmHWM, in KiB.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace vesk::bench {

// The field of `/proc/<process>/status` (`process` a pid or "self") in KiB; -1 when it is not there.
inline long status_kib(const std::string& process, std::string_view field) {
  std::ifstream status("/proc/" + process + "/status");
  const std::string key = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

inline long rss_kib(pid_t pid) { return status_kib(std::to_string(pid), "VmRSS"); }

}  // namespace vesk::bench
