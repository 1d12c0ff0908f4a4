// Where the current branch of a worktree stands against its remote, and the four actions on
// it: fetch, pull (fast-forward or rebase), push and force push with lease. Each action reads
// the branch sync first and decides from it; network calls are limited to 180 seconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::core::changes {

struct BranchSync {
  std::optional<std::string> branch;
  std::optional<std::string> upstream;
  uint32_t ahead = 0;
  uint32_t behind = 0;
  std::optional<std::string> remote;
  bool rewritten = false;
  bool operator==(const BranchSync&) const = default;
};
// clang-format off
VESK_JSON_RECORD(BranchSync,
    .module("vesk_core::changes::branch_sync")
    .doc(" A branch against its remote. `upstream` is `None` for a branch that was never pushed.")
    .fields(VESK_FIELD(branch).doc(" `None` on a detached HEAD."),
            VESK_FIELD(upstream),
            VESK_FIELD(ahead).doc(" Commits the branch has that its upstream does not: what a push would send."),
            VESK_FIELD(behind),
            VESK_FIELD(remote).doc(" The remote a push goes to: `origin` when there is one, else the first. `None` without remotes."),
            VESK_FIELD(rewritten).doc(
                " The branch is both ahead and behind, and every commit only the remote has is an older copy\n"
                " of one that was rewritten here (an amend, a rebase). A plain push is refused then; a force push\n"
                " with lease is the way, and a pull would only bring the old copies back.")))
VESK_JSON_EXTERN_CODEC(BranchSync);
// clang-format on

enum class PullKind { FastForward, Rebase };
// clang-format off
VESK_JSON_UNIT_ENUM(PullKind,
    .module("vesk_core::changes::branch_sync")
    .doc(" How a pull joins the remote's commits.")
    .variants(VESK_UNIT(FastForward).doc(" Only moves forward: refused when the branch has commits of its own."),
              VESK_UNIT(Rebase).doc(" Puts the branch's own commits on top of the remote's. A conflict stops it, and it is undone.")))
// clang-format on

// The current branch's name, upstream and counts (the first step of the branch sync).
struct BranchTracking {
  std::optional<std::string> branch;
  std::optional<std::string> upstream;
  uint32_t ahead = 0;
  uint32_t behind = 0;
  bool operator==(const BranchTracking&) const = default;
};

// All throw ChangeError.
BranchSync read_branch_sync(const std::filesystem::path& worktree);
void fetch_branch_remote(const std::filesystem::path& worktree);
void pull_branch_body(const std::filesystem::path& worktree, PullKind kind);
void push_branch_body(const std::filesystem::path& worktree);
void force_push_branch_body(const std::filesystem::path& worktree);

// Throws the GitError of the for-each-ref call.
BranchTracking list_branch_tracking(const std::filesystem::path& worktree);
// Every commit only `upstream` has is among the last 300 positions of HEAD. Never fails.
bool is_rewritten_here(const std::filesystem::path& worktree, std::string_view upstream);

// Parsers, exposed for their tests.
std::optional<BranchTracking> parse_branch_tracking(std::string_view for_each_ref_output);
std::optional<std::string> choose_push_remote(std::string_view remote_output);

}  // namespace vesk::core::changes
