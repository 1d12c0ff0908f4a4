// The TCP ports listened on by programs running in a worktree: a listening socket counts when
// its process, or one of that process's ancestors, has its current folder at or below the root.
// Read from /proc alone; nothing is started and nothing fails (what cannot be read is left out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk::server {

// The ports in ascending order, each once.
std::vector<uint16_t> listening_ports(const std::string& root);

// Socket inode to port of the listening lines of a /proc/net/tcp or tcp6 text (header skipped).
void read_listening_table(std::string_view text, std::unordered_map<uint64_t, uint16_t>& table);

// The parent process ID in the text of /proc/<pid>/stat; 0 when it cannot be read.
uint32_t parent_of_stat(std::string_view stat);

}  // namespace vesk::server
