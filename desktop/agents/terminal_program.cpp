#include "desktop/agents/terminal_program.hpp"

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "core/agents/harness_detection.hpp"
#include "pty_daemon/process_table.hpp"

namespace vesk::desktop::agents {
namespace {

// Descendants of `root`, breadth first, children in id order, each once.
std::vector<uint32_t> descendants(uint32_t root) {
  pty_daemon::ChildrenMap children = pty_daemon::children_of(pty_daemon::read_process_table());
  std::vector<uint32_t> found;
  std::unordered_set<uint32_t> seen{root};
  std::deque<uint32_t> queue{root};
  while (!queue.empty()) {
    const uint32_t at = queue.front();
    queue.pop_front();
    auto kids = children.find(at);
    if (kids == children.end()) continue;
    std::sort(kids->second.begin(), kids->second.end());
    for (uint32_t kid : kids->second) {
      if (!seen.insert(kid).second) continue;
      found.push_back(kid);
      queue.push_back(kid);
    }
  }
  return found;
}

}  // namespace

std::optional<std::vector<std::string>> read_command_line(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  if (bytes.empty()) return std::nullopt;
  std::vector<std::string> argv;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    argv.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return argv;
}

std::optional<std::vector<std::string>> find_terminal_program(uint32_t shell_pid) {
  std::optional<std::vector<std::string>> first;
  for (uint32_t pid : descendants(shell_pid)) {
    std::optional<std::vector<std::string>> argv = read_command_line(pid);
    if (!argv) continue;
    if (core::agents::detect_harness_from_command(*argv)) return argv;
    if (!first) first = std::move(argv);
  }
  return first;
}

}  // namespace vesk::desktop::agents
