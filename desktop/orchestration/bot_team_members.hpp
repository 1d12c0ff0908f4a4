// A bot's place in the agent teams, over the orchestration service: the workers it started, as
// its screens list them, and taking it out of the teams with everyone below it (when the bot is
// deleted, or a project is taken back from it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/agent_status.hpp"
#include "core/agents/harness.hpp"
#include "core/json/json.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/teams/bot_work.hpp"
#include "desktop/teams/team_model.hpp"

namespace vesk::desktop::orchestration {

// One worker a bot started.
struct WorkerRow {
  std::string member_id;
  std::string role;
  std::string task;
  // "pending" for a member without a task state.
  teams::TaskState task_state = teams::TaskState::Pending;
  std::optional<HarnessId> harness;
  // Its execution worktree, else the team's.
  std::string worktree_path;
  std::optional<std::string> session_id;
  teams::DispatchState dispatch_state = teams::DispatchState::Running;
  // Dispatched as running, with a session the host reports as running.
  bool running = false;
  std::optional<AgentStatus> agent_status;
  bool operator==(const WorkerRow&) const = default;
};
// clang-format off
VESK_JSON_RECORD(WorkerRow, .module("vesk_ide_lib::orchestration::service")
    .doc(" One worker of a bot's team, as the bot's agents tab shows it.")
    .fields(VESK_FIELD(member_id), VESK_FIELD(role), VESK_FIELD(task), VESK_FIELD(task_state),
            VESK_FIELD(harness), VESK_FIELD(worktree_path), VESK_FIELD(session_id),
            VESK_FIELD(dispatch_state), VESK_FIELD(running), VESK_FIELD(agent_status)))
// clang-format on

// The dispatched members directly under one of the bot's own members, newest member first,
// whatever their task state; the terminal facts come from the host after the team lock is let
// go. An unknown bot has none. Throws OrchestrationError (Team) when the store cannot be read.
std::vector<WorkerRow> list_bot_team_workers(OrchestrationService& service,
                                             std::string_view bot_id);

// The bot's work (of one conversation with `origin`, else of all), each item with its status from
// its worker's session as the host sees it. Throws OrchestrationError (Refused) when `origin` is
// not a work origin of that bot, and (Team) when the store cannot be read.
std::vector<teams::BotWorkItem> list_bot_work(OrchestrationService& service,
                                              std::string_view bot_id,
                                              const std::optional<std::string>& origin);

// Deletes the bot's members, with every member below them in the orchestrator tree, in one
// transaction under the team lock; then ends the terminal sessions the removed members ran.
// Answers how many were removed. Throws OrchestrationError (Team), removing nothing, when the
// store fails.
size_t remove_bot_team_members(OrchestrationService& service, std::string_view bot_id);
// The same, keeping only the collected members of the team of `worktree` (exact path).
size_t remove_bot_team_members_in_worktree(OrchestrationService& service, std::string_view bot_id,
                                           std::string_view worktree);

}  // namespace vesk::desktop::orchestration
