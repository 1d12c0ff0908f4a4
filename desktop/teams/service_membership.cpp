#include "desktop/teams/service_membership.hpp"

#include "desktop/teams/team_additions.hpp"
#include "desktop/teams/team_edits.hpp"

namespace vesk::desktop::teams {

std::optional<std::string> ServiceMembership::run(const std::function<bool()>& change) {
  bool changed = false;
  try {
    changed = change();
  } catch (const TeamError& e) {
    return e.message();
  }
  if (changed && notify_) notify_();
  return std::nullopt;
}

std::optional<std::string> ServiceMembership::set_session(
    std::string_view member_id, const std::optional<std::string>& session_id) {
  return run([&] {
    teams::set_session(*service_, member_id, session_id, std::nullopt);
    return true;
  });
}

std::optional<std::string> ServiceMembership::set_session_in_worktree(
    std::string_view member_id, const std::optional<std::string>& session_id,
    const std::optional<std::string>& worktree, const std::optional<std::string>& launch_worktree) {
  return run([&] {
    teams::set_session(*service_, member_id, session_id, worktree, launch_worktree);
    return true;
  });
}

std::optional<std::string> ServiceMembership::add_terminal_member(
    std::string_view session_id, std::string_view worktree,
    std::optional<core::agents::HarnessId> harness) {
  return run([&] {
    join_team_for_terminal(*service_, session_id, worktree, harness);
    return true;
  });
}

std::optional<std::string> ServiceMembership::dismiss_terminal_member(std::string_view session_id) {
  return run([&] { return dismiss_member_of_session(*service_, session_id); });
}

}  // namespace vesk::desktop::teams
