// The team rules that need no database: the form of texts (trimmed with Unicode White_Space,
// counted in Unicode scalar values) and the checks over a loaded member list. Each throws the
// TeamError of the rule it guards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/teams/team_model.hpp"

namespace vesk::desktop::teams {

// `text` without leading and trailing Unicode White_Space.
std::string trim_team_text(std::string_view text);
// The number of Unicode scalar values in `text` (an ill-formed byte counts as one).
size_t count_characters(std::string_view text);

// The trimmed role, 1 to 40 characters, else InvalidRole.
std::string validate_role(std::string_view role);
// The trimmed text, at most 2000 characters (empty allowed), else TaskTooLong.
std::string validate_task_text(std::string_view text);
// 1 to 64 characters, each a lowercase ASCII letter, digit or '-', else InvalidBotId.
void validate_bot_id(std::string_view bot_id);
// "vesk-ssh://" and a lowercase canonical UUID, or an absolute local path with no ".."
// component; not trimmed. Else InvalidWorktree.
void validate_worktree(std::string_view worktree);
// 1 to 128 ASCII letters, digits, '-' or '_'; not trimmed. Else InvalidSessionId.
void validate_session_id(std::string_view session_id);
// The trimmed batch key, 1 to 60 characters, else InvalidKey.
std::string validate_member_key(std::string_view key);
// The trimmed text of a question or answer, 1 to 8000 characters, else InvalidMessageText.
std::string validate_message_text(std::string_view text);
// The trimmed role prompt, 1 to 4000 characters, else InvalidRolePrompt.
std::string validate_role_prompt(std::string_view prompt);
// The trimmed note name (1 to 60 characters); the text, not trimmed, at most 20000. Else
// InvalidNote.
std::string validate_note(std::string_view name, std::string_view text);

// The first member with exactly `id`, in row order, or null.
const TeamMember* find_member(const std::vector<TeamMember>& members, std::string_view id);
// The member with `id`, else UnknownMember naming `id` as given.
const TeamMember& require_member(const std::vector<TeamMember>& members, std::string_view id);

// The ids from the member's orchestrator upwards, nearest first; stops at a root, at an id no
// member has (included), or after as many steps as there are members.
std::vector<std::string> ancestor_ids(const std::vector<TeamMember>& members,
                                      const TeamMember& member);
// Whether `id` is on the member's chain of orchestrators (same walk as ancestor_ids).
bool has_ancestor(const std::vector<TeamMember>& members, const TeamMember& member,
                  std::string_view id);
// SessionTaken when a member other than `own_id` holds `session_id`, in any worktree.
void check_session_free(const std::vector<TeamMember>& members, std::string_view session_id,
                        const std::optional<std::string>& own_id);

// The checks for giving `member` the orchestrator `parent_id`, in order: not a bot, the
// orchestrator exists, not itself, same worktree, an orchestrator, no cycle.
void validate_new_parent(const std::vector<TeamMember>& members, const TeamMember& member,
                         std::string_view parent_id);

// One "waits for" edge: `from` waits for `to`.
struct DependencyEdge {
  std::string from;
  std::string to;
};
// The checks of `depends_on` for the member `member_id` of `worktree`, entry by entry: exists,
// not itself, same worktree, and the member not reachable from it along `edges`.
void validate_dependencies(const std::vector<TeamMember>& members, std::string_view member_id,
                           std::string_view worktree, const std::vector<std::string>& depends_on,
                           const std::vector<DependencyEdge>& edges);

}  // namespace vesk::desktop::teams
