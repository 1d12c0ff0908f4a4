#include "server/listening_ports.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/files/worktree_path.hpp"
#include "core/net/tcp_socket_table.hpp"

namespace vesk::server {
namespace fs = std::filesystem;

namespace {

template <class Number>
std::optional<Number> read_number(std::string_view text, int base) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<uint32_t> process_ids() {
  std::vector<uint32_t> ids;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    if (auto pid = read_number<uint32_t>(it->path().filename().native(), 10)) ids.push_back(*pid);
  }
  return ids;
}

struct ProcessInfo {
  std::optional<fs::path> cwd;
  uint32_t parent = 0;
};

}  // namespace

std::vector<std::pair<uint64_t, uint16_t>> listening_table_lines(std::string_view table) {
  std::vector<std::pair<uint64_t, uint16_t>> found;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column header
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(std::move(word));
    // Field 3 is the state: 0A is a listening socket, whatever address it is bound to.
    if (fields.size() < 10 || fields[3] != "0A") continue;
    const size_t colon = fields[1].rfind(':');
    if (colon == std::string::npos) continue;
    const auto port = read_number<uint16_t>(std::string_view(fields[1]).substr(colon + 1), 16);
    const auto inode = read_number<uint64_t>(fields[9], 10);
    if (port && inode && *inode != 0) found.emplace_back(*inode, *port);
  }
  return found;
}

uint32_t parent_of_stat(std::string_view stat) {
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return 0;
  std::istringstream words{std::string(stat.substr(close + 1))};
  std::string state, parent;
  if (!(words >> state >> parent)) return 0;
  return read_number<uint32_t>(parent, 10).value_or(0);
}

std::vector<uint16_t> listening_ports(const std::string& root_text) {
  std::error_code error;
  fs::path root = fs::canonical(root_text, error);
  if (error) root = root_text;

  std::unordered_map<uint64_t, uint16_t> listening;  // socket inode to port
  try {
    for (const auto& socket : core::net::listening_tcp_sockets()) {
      if (socket.inode != 0) listening[socket.inode] = socket.local_port;
    }
  } catch (const core::net::SocketTableError&) {
    // A kernel or sandbox that does not answer socket-table questions still has the tables.
    listening.clear();
    for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      const std::optional<std::string> table = read_text(file);
      if (!table) continue;
      for (const auto& [inode, port] : listening_table_lines(*table)) listening[inode] = port;
    }
  }
  if (listening.empty()) return {};

  std::map<uint32_t, ProcessInfo> processes;
  for (uint32_t pid : process_ids()) {
    const fs::path dir = fs::path("/proc") / std::to_string(pid);
    ProcessInfo info;
    if (auto stat = read_text(dir / "stat")) info.parent = parent_of_stat(*stat);
    std::error_code link_error;
    fs::path cwd = fs::read_symlink(dir / "cwd", link_error);
    if (!link_error) {
      std::error_code canonical_error;
      fs::path resolved = fs::canonical(cwd, canonical_error);
      info.cwd = canonical_error ? cwd : resolved;
    }
    processes.emplace(pid, std::move(info));
  }

  std::map<uint32_t, uint16_t> owners;
  for (uint32_t pid : process_ids()) {
    if (owners.contains(pid)) continue;
    std::error_code fd_error;
    const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
    for (fs::directory_iterator it(fds, fd_error), end; !fd_error && it != end;
         it.increment(fd_error)) {
      std::error_code link_error;
      const std::string target = fs::read_symlink(it->path(), link_error).native();
      if (link_error || target.size() < 10 || !target.starts_with("socket:[") ||
          target.back() != ']') {
        continue;
      }
      auto inode = read_number<uint64_t>(std::string_view(target).substr(8, target.size() - 9), 10);
      if (!inode) continue;
      if (auto found = listening.find(*inode); found != listening.end()) {
        owners.emplace(pid, found->second);
        break;
      }
    }
  }

  std::set<uint16_t> result;
  for (const auto& [owner, port] : owners) {
    // The walk keeps the processes it saw: a reused process ID cannot make it go round forever.
    std::unordered_set<uint32_t> visited;
    uint32_t pid = owner;
    while (visited.insert(pid).second) {
      auto found = processes.find(pid);
      if (found == processes.end()) break;
      if (found->second.cwd && core::files::path_is_within(*found->second.cwd, root)) {
        result.insert(port);
        break;
      }
      const uint32_t parent = found->second.parent;
      if (parent == 0 || parent == pid) break;
      pid = parent;
    }
  }
  return {result.begin(), result.end()};
}

}  // namespace vesk::server
