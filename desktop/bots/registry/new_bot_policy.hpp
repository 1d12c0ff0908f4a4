// The execution-policy side of creating a bot: the new bot's entry is reset to "worktree" with
// nothing granted before its folder becomes a bot, and a creation that fails takes back only an
// entry that its own reset made and that nothing changed since. The policy lock keeps the entry
// safe from the program and from `vesk_ide bot create` running beside it.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "desktop/bots/registry/creation.hpp"

namespace vesk::desktop::bots {

class ExecutionPolicyOfNewBots : public NewBotPolicy {
 public:
  explicit ExecutionPolicyOfNewBots(std::filesystem::path bots_root);
  // Throws ExecutionPolicyError with the policy's message.
  void reset(const std::string& id) override;
  // Never throws: an entry left behind is the one a new bot gets anyway.
  void remove(const std::string& id) override;

 private:
  std::filesystem::path root_;
  std::mutex mutex_;
  // The ids whose entry a reset of this object made.
  std::set<std::string> made_;
};

}  // namespace vesk::desktop::bots
