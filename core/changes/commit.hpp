// Committing what is staged with the user's message, amending the last commit (with the
// user's yes when the remote already has it), and reading the last message back for an amend.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::core::changes {

// The last commit's message split for the commit form.
struct LastCommitMessage {
  std::string summary;
  std::string description;
  bool operator==(const LastCommitMessage&) const = default;
};
// clang-format off
VESK_JSON_RECORD(LastCommitMessage,
    .module("vesk_ide_lib::changes::change_commands")
    .fields(VESK_FIELD(summary), VESK_FIELD(description)))
VESK_JSON_EXTERN_CODEC(LastCommitMessage);
// clang-format on

inline constexpr size_t kSummaryCharLimit = 200;
inline constexpr size_t kDescriptionCharLimit = 10'000;

struct Amend {
  bool allow_pushed = false;  // the user's yes to amending a commit the remote already has
};

// The message git receives ("summary\n" or "summary\n\ndescription\n"), or throws the
// InvalidCommit ChangeError naming the broken rule.
std::string validate_commit_message(std::string_view summary, std::string_view description);

// Throws ChangeError.
void commit_staged_changes(const std::filesystem::path& worktree, std::string_view summary,
                           std::string_view description, std::optional<Amend> amend);

// Throws GitError (also in a repository without commits).
LastCommitMessage read_last_commit_message(const std::filesystem::path& worktree);

}  // namespace vesk::core::changes
