// A bot's execution settings as the front end reads and changes them: its mode, its always-allowed
// hosts and its pending tasks from its direct chat with their hosts, and the grant changes the
// person makes for them. The team store, the host registry and the worktree resolution are handed
// in, so that the commands stay thin.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/registry/execution_policy.hpp"
#include "desktop/teams/bot_work.hpp"

namespace vesk::desktop::bots {

struct ExecutionTask {
  // The work item's id, the task id of grants.
  std::string id;
  std::string title;
  // Empty when the host cannot be told; `host_error` then says why.
  std::string host_id;
  std::string worktree;
  bool access_granted = false;
  std::optional<std::string> host_error;
  bool operator==(const ExecutionTask&) const = default;
};
VESK_JSON_RECORD(ExecutionTask, .module("vesk_ide_lib::bots::bot_execution_commands")
                                    .fields(VESK_FIELD(id), VESK_FIELD(title), VESK_FIELD(host_id),
                                            VESK_FIELD(worktree), VESK_FIELD(access_granted),
                                            VESK_FIELD(host_error)))

struct ExecutionSettings {
  ExecutionMode mode = ExecutionMode::Worktree;
  // Why worktree commands cannot be isolated on this computer; none when they can.
  std::optional<std::string> isolation_error;
  std::vector<std::string> always_hosts;
  std::vector<ExecutionTask> tasks;
  bool operator==(const ExecutionSettings&) const = default;
};
VESK_JSON_RECORD(ExecutionSettings, .module("vesk_ide_lib::bots::bot_execution_commands")
                                        .fields(VESK_FIELD(mode), VESK_FIELD(isolation_error),
                                                VESK_FIELD(always_hosts), VESK_FIELD(tasks)))

// What the settings reach beyond the policy file. Each throws with its failure's text.
struct ExecutionSurroundings {
  // The bot's work items of all origins, in the store's order.
  std::function<std::vector<teams::WorkItem>()> load_work_items;
  // The host id of a worktree (resolve_worktree_host).
  std::function<std::string(std::string_view worktree)> resolve_host;
  // Whether a host id other than "local" is registered.
  std::function<bool(std::string_view host)> host_registered;
};

// Whether the item is queued with its task pending.
bool is_pending_work(const teams::WorkItem& item);

// The settings of an existing bot. Throws ExecutionPolicyError with the message.
ExecutionSettings read_execution_settings(const std::filesystem::path& bots_root,
                                          std::string_view bot,
                                          const std::optional<std::string>& isolation_error,
                                          const ExecutionSurroundings& around);

// One grant change of the person for an existing bot; `task_id` names a pending task of the bot's
// direct chat for "allowTask" and "revokeTask". Throws ExecutionPolicyError with the message;
// a refused change leaves the policy file as it was.
void set_execution_host_grant(const std::filesystem::path& bots_root, std::string_view bot,
                              std::string_view host_id, HostGrantChange change,
                              const std::optional<std::string>& task_id,
                              const ExecutionSurroundings& around);

}  // namespace vesk::desktop::bots
