// Drafting a pull request's title and description with an agent command-line tool, from the
// branch's commits and its diff against the base. The tool never runs in the worktree.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/agents/draft_preferences.hpp"
#include "core/pull_request/creation_records.hpp"

namespace vesk::core::pull_request {

// Throws changes::ChangeError: an invalid base, no remote, a failed git call, or the drafting
// failure (CommitDraft; `NoCommits` before any tool starts).
DraftedPullRequest draft_pull_request_body(const std::filesystem::path& worktree,
                                           agents::CommitMessageAgent agent,
                                           std::string_view style_text, std::string_view base);

// The prompt: the style, the output rules, the commit log and the (cut) diff as data.
std::string pull_request_draft_prompt(std::string_view style_text, std::string_view log,
                                      std::string_view diff);

}  // namespace vesk::core::pull_request
