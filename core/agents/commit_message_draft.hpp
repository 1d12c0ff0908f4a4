// Commit messages drafted by an agent command-line tool from the staged diff of a worktree.
// The tool reads the prompt on standard input and writes the message on standard output.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/agents/draft_preferences.hpp"
#include "core/error/whole_text.hpp"
#include "core/json/json.hpp"

namespace vesk::core::agents {

// Most diff bytes a prompt carries.
inline constexpr size_t kPromptDiffLimit = 200'000;
// Longest subject of a commit message, in characters.
inline constexpr size_t kCommitSubjectLimit = 72;
// How long a drafting tool may run.
inline constexpr std::chrono::seconds kDraftAgentTimeLimit{120};

struct DraftedMessage {
  std::string summary;
  std::string description;
  std::string agent_label;
  bool operator==(const DraftedMessage&) const = default;
};
VESK_JSON_RECORD(DraftedMessage,
    .module("vesk_core::changes::commit_message_draft")
    .doc(" A message the user can edit before committing.")
    .fields(VESK_FIELD(summary), VESK_FIELD(description),
            VESK_FIELD(agent_label).doc(" Which CLI wrote it, shown to the user.")))
VESK_JSON_EXTERN_CODEC(DraftedMessage);

class CommitDraftError : public std::runtime_error, public WholeTextError {
 public:
  enum class Kind {
    NoAgentFound,
    AgentNotInstalled,
    NothingStaged,
    NoCommits,
    AgentTimedOut,
    AgentFailed,
    EmptyAnswer,
    AgentNotStarted,
  };

  static CommitDraftError no_agent_found();
  static CommitDraftError agent_not_installed(std::string_view label);
  static CommitDraftError nothing_staged();
  static CommitDraftError no_commits();
  static CommitDraftError agent_timed_out(std::string_view label);
  static CommitDraftError agent_failed(std::string_view label, std::string_view reason);
  static CommitDraftError empty_answer(std::string_view label);
  static CommitDraftError agent_not_started(std::string_view label, std::string_view error);

  Kind kind() const { return kind_; }

 private:
  CommitDraftError(Kind kind, std::string message)
      : std::runtime_error(message), WholeTextError(std::move(message)), kind_(kind) {}
  Kind kind_;
};

// What a drafting tool answered: the label of the tool that ran and its standard output.
struct DraftAgentAnswer {
  std::string label;
  std::string output;
};

// Drafts a message for what is staged in `worktree` with the chosen tool and style text.
DraftedMessage draft_commit_message_body(const std::filesystem::path& worktree,
                                         CommitMessageAgent agent, std::string_view style_text);

// Chooses the tool (`Auto`: the first of Claude Code, Codex, OpenCode on PATH), runs it with
// `prompt` on standard input and a two-minute limit, and returns its answer. The tool runs in a
// fresh, empty private folder under the program's home (removed afterwards), never in a
// worktree: the prompt already carries what it needs, and it must not change the worktree.
DraftAgentAnswer run_draft_agent(CommitMessageAgent agent, std::string_view prompt);

// `text` when it has at most `limit` bytes; otherwise its start up to the last line feed before
// the limit (or the last character boundary when there is none), followed by "\n[diff truncated]".
std::string truncate_prompt_diff(std::string_view text, size_t limit);

// The answer's first line (without trailing full stops, at most `limit` characters) and the
// rest, after removing a code fence around it; nothing when no subject remains.
std::optional<std::pair<std::string, std::string>> split_drafted_text(std::string_view answer,
                                                                      size_t limit);

// The prompt for a commit message: the style text, the output rules and the (cut) diff.
std::string commit_draft_prompt(std::string_view style_text, std::string_view diff);

}  // namespace vesk::core::agents
