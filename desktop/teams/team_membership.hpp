// How terminals take part in agent teams, as the terminal manager sees it: a terminal opened for
// an existing member binds its session to that member, a terminal opened to join a worktree's
// team becomes (or finds) a member of its own, and a closed terminal's member leaves. Each
// operation answers nothing on success or the text of the refusal; a change is announced to the
// front end by the implementation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/agents/harness.hpp"

namespace vesk::desktop::teams {

class TeamMembership {
 public:
  virtual ~TeamMembership() = default;

  // Gives the member the session (none: takes its session away).
  virtual std::optional<std::string> set_session(std::string_view member_id,
                                                 const std::optional<std::string>& session_id) = 0;
  // The same, and with a worktree the member must be of it: its own, the one its worker works in
  // (executionWorktree), or `launch_worktree`, the one that a worker launch running now opens
  // the terminal in (it is recorded as the execution worktree once the terminal runs).
  virtual std::optional<std::string> set_session_in_worktree(
      std::string_view member_id, const std::optional<std::string>& session_id,
      const std::optional<std::string>& worktree,
      const std::optional<std::string>& launch_worktree) = 0;
  // Finds or adds the member of the terminal's session in the worktree's team.
  virtual std::optional<std::string> add_terminal_member(
      std::string_view session_id, std::string_view worktree,
      std::optional<core::agents::HarnessId> harness) = 0;
  // Dismisses the member that holds the session, if any.
  virtual std::optional<std::string> dismiss_terminal_member(std::string_view session_id) = 0;
};

}  // namespace vesk::desktop::teams
