// The TCP ports listened on by programs running in a worktree: a listening socket counts when
// its process, or one of that process's ancestors, has its current folder at or below the root.
// Read from the kernel's socket table (or, where that cannot be asked, /proc/net/tcp and tcp6) and
// /proc; nothing is started and nothing fails (what cannot be read is left out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::server {

// The ports in ascending order, each once.
std::vector<uint16_t> listening_ports(const std::string& root);

// The listening sockets of a /proc/net/tcp or tcp6 text, in its order: (socket inode, port).
// Lines that do not read are left out.
std::vector<std::pair<uint64_t, uint16_t>> listening_table_lines(std::string_view table);

// The parent process ID in the text of /proc/<pid>/stat; 0 when it cannot be read.
uint32_t parent_of_stat(std::string_view stat);

}  // namespace vesk::server
