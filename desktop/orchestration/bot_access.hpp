// What the orchestration asks of bots: whether one exists, the projects it was granted, its
// execution mode and host access for the workers it starts, and waking its conversation. The
// program's one answer is BotRegistry, over the bots' folders and their execution policy.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/bots/registry/execution_policy.hpp"
#include "desktop/orchestration/orchestration_host.hpp"
#include "desktop/teams/team_store.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::orchestration {

using bots::ExecutionMode;

class BotAccess {
 public:
  virtual ~BotAccess() = default;
  virtual bool bot_exists(const std::string& bot_id) = 0;
  // The ids of the projects the bot holds grants for; none for a bot that does not exist.
  virtual std::vector<std::string> granted_projects(const std::string& bot_id) = 0;
  // The bot's execution mode; throws OrchestrationError (Host) when its policy cannot be read.
  virtual ExecutionMode execution_mode(const std::string& bot_id) = 0;
  // The host access of a bot caller's worker: not needed (isolated, or a host the policy always
  // allows), a one-task grant (used up with `consume`), or a refusal thrown as Host.
  virtual HostGrant check_host_access(const std::string& caller,
                                      const std::optional<std::string>& member_id,
                                      const std::string& worktree, bool consume) = 0;
  // Queues a turn of the conversation of the work origin, so it hears its reports.
  virtual void wake_conversation(const std::string& origin) = 0;
};

// The bots under `<home>/bots` with the execution policy beside them. A bot is one when its
// folder and `bot.json` are there (no links); a bot's policy is read afresh for every question,
// and a missing entry or file counts as "worktree" with no hosts and no grants. An SSH worktree's
// host is its saved checkout's host, known only through `remote`.
class BotRegistry final : public BotAccess {
 public:
  // `remote` (may be null) names the hosts of SSH worktrees.
  BotRegistry(std::filesystem::path bots_root, std::shared_ptr<teams::TeamService> team,
              std::shared_ptr<worktrees::RemoteCheckoutRegistry> remote = nullptr);

  bool bot_exists(const std::string& bot_id) override;
  std::vector<std::string> granted_projects(const std::string& bot_id) override;
  ExecutionMode execution_mode(const std::string& bot_id) override;
  // A one-task grant applies to the first queued work item of the caller's conversation for the
  // member and worktree; of two starts on one grant with `consume`, only one passes.
  HostGrant check_host_access(const std::string& caller,
                              const std::optional<std::string>& member_id,
                              const std::string& worktree, bool consume) override;
  // Hands the origin to the waker once one is set; before that, a bot's conversation hears its
  // reports at its next turn.
  void wake_conversation(const std::string& origin) override;
  // Set once, by the chat when it runs; a later setting is dropped.
  void set_conversation_waker(std::function<void(const std::string& origin)> waker);

 private:
  std::filesystem::path bots_root_;
  std::shared_ptr<teams::TeamService> team_;
  std::shared_ptr<worktrees::RemoteCheckoutRegistry> remote_;
  std::mutex waker_mutex_;
  std::function<void(const std::string&)> waker_;
};

}  // namespace vesk::desktop::orchestration
