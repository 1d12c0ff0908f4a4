// The team membership of the terminals over the team service: each operation runs one checked
// team operation under the team lock and, after a change, calls the notifier (which sends
// "team-changed" and drops a failure to send).
#pragma once

#include <functional>
#include <memory>

#include "desktop/teams/team_membership.hpp"
#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::teams {

class ServiceMembership final : public TeamMembership {
 public:
  ServiceMembership(std::shared_ptr<TeamService> service, std::function<void()> notify)
      : service_(std::move(service)), notify_(std::move(notify)) {}

  std::optional<std::string> set_session(std::string_view member_id,
                                         const std::optional<std::string>& session_id) override;
  std::optional<std::string> set_session_in_worktree(
      std::string_view member_id, const std::optional<std::string>& session_id,
      const std::optional<std::string>& worktree,
      const std::optional<std::string>& launch_worktree) override;
  std::optional<std::string> add_terminal_member(
      std::string_view session_id, std::string_view worktree,
      std::optional<core::agents::HarnessId> harness) override;
  std::optional<std::string> dismiss_terminal_member(std::string_view session_id) override;

 private:
  // Runs `change`; answers its TeamError's text, or calls the notifier when it says it changed.
  std::optional<std::string> run(const std::function<bool()>& change);

  std::shared_ptr<TeamService> service_;
  std::function<void()> notify_;
};

}  // namespace vesk::desktop::teams
