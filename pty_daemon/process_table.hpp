// The machine's process table from /proc, and the usage of a process tree.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk::pty_daemon {

struct ProcessInfo {
  std::optional<uint32_t> parent;
  uint64_t memory_bytes = 0;  // resident set
  uint64_t cpu_millis = 0;    // user and system time together
  uint32_t session = 0;       // the id of its session's leader
};

using ProcessTable = std::unordered_map<uint32_t, ProcessInfo>;
using ChildrenMap = std::unordered_map<uint32_t, std::vector<uint32_t>>;

// A fresh reading of every process; processes that end while it is read are left out.
ProcessTable read_process_table();

// The processes of the sessions whose leaders are `leaders` (a daemon session's program leads its
// own session and process group): each leader and its descendants, found through the kernel's
// list of each process's children. On a kernel that keeps no such list, the processes of this
// user that belong to one of those sessions. Nothing else is read.
ProcessTable read_session_processes(const std::vector<uint32_t>& leaders);

// Parent id -> ids of its children, for every process with a parent.
ChildrenMap children_of(const ProcessTable& table);

// (memory bytes, cpu milliseconds) summed over `root` and all its descendants, each id once; an id
// missing from the table adds nothing but its children are still walked.
std::pair<uint64_t, uint64_t> sum_process_tree_usage(const ProcessTable& table,
                                                     const ChildrenMap& children, uint32_t root);

}  // namespace vesk::pty_daemon
