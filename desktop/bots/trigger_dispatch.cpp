#include "desktop/bots/trigger_dispatch.hpp"

#include "desktop/bots/bot_tool_catalogue.hpp"
#include "desktop/bots/bot_trigger_runtime.hpp"
#include "desktop/bots/trigger_check.hpp"
#include "desktop/bots/trigger_permissions.hpp"
#include "desktop/bots/trigger_tools.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

// The pull request an execution may act on: the event's repository, number and head commit.
struct PullFacts {
  uint64_t repository_id = 0;
  uint64_t number = 0;
  std::string head_sha;
};

PullFacts pull_facts(const ClaimedTriggerJob& job) {
  const TriggerEvent& event = job.event;
  if (!event.repository_id || !event.pull_request || !event.head_sha) {
    throw TriggerRefusal(std::string(kNotAPullRequestEvent));
  }
  return PullFacts{*event.repository_id, *event.pull_request, *event.head_sha};
}

std::string run_check(TriggerRuntime& runtime, const ClaimedTriggerJob& job) {
  const PullFacts pull = pull_facts(job);
  if (job.event.fork) throw TriggerRefusal(std::string(kForkCheckRefused));
  if (!job.config.check_profile) throw TriggerRefusal(std::string(kNoTestProfile));
  const Authority authority = read_trigger_authority(runtime.store().root());
  const auto admitted = find_trigger_tool_record(authority.checks, *job.config.check_profile,
                                                 job.bot, job.config.source_id, pull.repository_id);
  if (!admitted) throw TriggerRefusal(std::string(kTestProfileNotAdmitted));
  if (!is_trigger_job_current(runtime.store(), job)) {
    throw TriggerRefusal(std::string(kTriggerNoLongerEnabled));
  }
  if (!runtime.mark_test_run(job.id)) throw TriggerRefusal(std::string(kTestRunUsed));
  const auto& repos = runtime.services().repos;
  if (!repos) throw TriggerRefusal(std::string(kCheckProjectMissing));
  const TriggerCheckResult result = run_trigger_check(*repos, admitted->profile, pull.head_sha);
  if (!is_trigger_job_current(runtime.store(), job)) {
    throw TriggerRefusal(std::string(kTriggerNoLongerEnabled));
  }
  try {
    return write_check_result(result);
  } catch (const std::exception&) {
    throw TriggerRefusal(std::string(kTestResultsUnreadable));
  }
}

std::string run_tool(TriggerRuntime& runtime, const std::string& key, const std::string& tool,
                     const json::Value& arguments) {
  const auto job = runtime.check_trigger_execution_active(key);
  const TriggerCall call = select_trigger_tool(tool, arguments);
  if (!call.tool) throw TriggerRefusal(call.refusal);
  switch (*call.tool) {
    case TriggerTool::Event:
      try {
        return serialize_trigger_event(job->event);
      } catch (const std::exception&) {
        throw TriggerRefusal(std::string(kEventUnreadable));
      }
    case TriggerTool::ReadPull: {
      if (read_pull_page_argument(arguments).refused) {
        throw TriggerRefusal(std::string(kDiffPageOnly));
      }
      pull_facts(*job);
      throw TriggerRefusal(std::string(kConnectorUnavailable));
    }
    case TriggerTool::RunCheck:
      return run_check(runtime, *job);
    case TriggerTool::ConnectorList:
    case TriggerTool::ConnectorRead:
    case TriggerTool::Publish:
      break;
  }
  throw TriggerRefusal(std::string(kConnectorUnavailable));
}

}  // namespace

json::Value dispatch_trigger_tool(TriggerRuntime& runtime, const std::string& key,
                                  const std::string& tool, const json::Value& arguments) {
  try {
    return tool_text_result(run_tool(runtime, key, tool, arguments), false);
  } catch (const TriggerRefusal& refusal) {
    return tool_text_result(refusal.what(), true);
  } catch (const std::exception& error) {
    return tool_text_result(error.what(), true);
  }
}

}  // namespace vesk::desktop::bots
