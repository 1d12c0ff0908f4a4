// The executor of every tool call of a triggered turn: it finds the running execution from the
// calling conversation's key, checks the arguments and runs the tool under the execution's limits
// (its own event and pull request, one authorized test run). Every outcome is an MCP text result;
// nothing is thrown to the turn.
#pragma once

#include <chrono>
#include <string>

#include "core/json/value.hpp"
#include "desktop/bots/triggers/jobs.hpp"

namespace vesk::desktop::bots {

class TriggerRuntime;

inline constexpr std::string_view kNotAPullRequestEvent =
    "This execution was not started by a pull request event.";
inline constexpr std::string_view kForkCheckRefused =
    "Automatic checks are not allowed for fork code.";
inline constexpr std::string_view kNoTestProfile =
    "No test profile was authorized for this trigger.";
inline constexpr std::string_view kTestProfileNotAdmitted =
    "The owner must configure this test profile on the runner.";
inline constexpr std::string_view kTestRunUsed =
    "This execution already attempted its one authorized test run.";
inline constexpr std::string_view kEventUnreadable = "Could not read event facts.";
inline constexpr std::string_view kTestResultsUnreadable = "Could not read test results.";
inline constexpr std::string_view kConnectorReadArguments = "Check the connector read arguments.";
inline constexpr std::string_view kConnectorNotConfirmed =
    "The connector did not confirm its result in time. Do not retry publication automatically.";
inline constexpr std::chrono::milliseconds kConnectorWait{50000};

// The pull request an execution may act on: its event's repository, number and head commit.
struct PullFacts {
  uint64_t repository_id = 0;
  uint64_t number = 0;
  std::string head_sha;
};
// Those of the job's event; a TriggerRefusal when it was no pull-request event.
PullFacts pull_facts(const ClaimedTriggerJob& job);

// The result of `tool` called with `arguments` by the conversation of `key`.
core::json::Value dispatch_trigger_tool(TriggerRuntime& runtime, const std::string& key,
                                        const std::string& tool,
                                        const core::json::Value& arguments);

}  // namespace vesk::desktop::bots
