// What the orchestration asks of bots: whether one exists, its execution mode, its host grants,
// and waking its conversation. Today's bots are none: the access knows no bot, so a bot caller's
// work meets the orchestration's own refusals, and nothing unsandboxed is ever called isolated.
#pragma once

#include <optional>
#include <string>

#include "desktop/orchestration/orchestration_host.hpp"

namespace vesk::desktop::orchestration {

enum class ExecutionMode { Legacy, Worktree };

class BotAccess {
 public:
  virtual ~BotAccess() = default;
  virtual bool bot_exists(const std::string& bot_id) = 0;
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

// The access of a program without bots.
class NoBots : public BotAccess {
 public:
  bool bot_exists(const std::string&) override { return false; }
  ExecutionMode execution_mode(const std::string&) override { return ExecutionMode::Legacy; }
  HostGrant check_host_access(const std::string&, const std::optional<std::string>&,
                              const std::string&, bool) override {
    return HostGrant::NotNeeded;
  }
  void wake_conversation(const std::string&) override {}
};

}  // namespace vesk::desktop::orchestration
