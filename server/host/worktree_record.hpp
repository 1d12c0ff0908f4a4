// The record beside each managed worktree, P/W.json: which request prepared it. A later `clone`
// or `bootstrap` naming the same worktree folder compares its own record with it.
//
//   {"operation":"cloneProject"|"bootstrapWorktree","branch":…,"base":…,"commit":…}
//
// compact, in this order, absent values as null; mode 0600, replaced in one rename.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::server::host {

struct WorktreeRequest {
  std::optional<std::string> branch;          // none for clone
  std::optional<std::string> published_base;  // "base"
  std::optional<std::string> expected_base;   // "commit"
};

// The record's JSON text for a request.
std::string worktree_record_text(const WorktreeRequest& request);

// Writes the record through a temporary file in `project` (fsync, rename). Throws CheckoutError.
void write_worktree_record(const std::filesystem::path& project,
                           const std::filesystem::path& record_path,
                           const WorktreeRequest& request);

// Whether the stored record equals the request's, as JSON values (member order and white space
// do not count). A record that is not a regular file or is over 8,192 bytes refuses with "The
// managed worktree record changed."; a missing one is the I/O case. Throws CheckoutError.
bool record_checkout(const std::filesystem::path& record_path, const WorktreeRequest& request);

}  // namespace vesk::server::host
