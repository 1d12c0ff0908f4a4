#include "desktop/bots/triggers/dispatch.hpp"

#include "desktop/bots/catalog/connector_tools.hpp"
#include "desktop/bots/catalog/pull_reads.hpp"
#include "desktop/bots/tools/catalogue.hpp"
#include "desktop/bots/tools/trigger_tools.hpp"
#include "desktop/bots/triggers/check.hpp"
#include "desktop/bots/triggers/permissions.hpp"
#include "desktop/bots/triggers/review.hpp"
#include "desktop/bots/triggers/runtime.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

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

CatalogStore& catalog_of(TriggerRuntime& runtime) {
  const auto& catalog = runtime.services().catalog;
  if (!catalog) throw TriggerRefusal(kConnectorsUnavailable);
  return *catalog;
}

// The connector's answer within the wait; a late one is dropped.
ToolOutcome await_connector(std::function<ToolOutcome()> work) {
  ToolOutcome outcome = await_connector_answer(std::move(work), kConnectorWait);
  if (outcome.is_error && outcome.text == kConnectorLate) {
    return ToolOutcome{std::string(kConnectorNotConfirmed), true};
  }
  return outcome;
}

ToolOutcome read_connector(TriggerRuntime& runtime, const std::string& key,
                           const ClaimedTriggerJob& job, const json::Value& arguments) {
  CatalogRead read;
  try {
    read = json::from_str<CatalogRead>(json::to_string(arguments));
  } catch (const json::Error&) {
    throw TriggerRefusal(std::string(kConnectorReadArguments));
  }
  const auto catalog = runtime.services().catalog;
  if (!catalog) throw TriggerRefusal(kConnectorsUnavailable);
  const std::filesystem::path root = runtime.store().root();
  ToolOutcome outcome = await_connector([catalog, bot = job.bot, read, root] {
    return read_catalog_connector(*catalog, bot, read, root);
  });
  // An execution that ended meanwhile gets no connector data.
  runtime.check_trigger_execution_active(key);
  return outcome;
}

ToolOutcome read_pull(TriggerRuntime& runtime, const ClaimedTriggerJob& job,
                      const json::Value& arguments) {
  const PullPageChoice choice = read_pull_page_argument(arguments);
  if (choice.refused) throw TriggerRefusal(std::string(kDiffPageOnly));
  const PullFacts pull = pull_facts(job);
  const auto catalog = runtime.services().catalog;
  if (!catalog) throw TriggerRefusal(kConnectorsUnavailable);
  return await_connector([catalog, bot = job.bot, pull, page = choice.page]() -> ToolOutcome {
    try {
      return tool_done(read_event_pull_request(*catalog, bot, pull.repository_id, pull.number,
                                               pull.head_sha, page));
    } catch (const std::exception& error) {
      return tool_refused(ipc::error_message(error));
    }
  });
}

ToolOutcome run_tool(TriggerRuntime& runtime, const std::string& key, const std::string& tool,
                     const json::Value& arguments) {
  const auto job = runtime.check_trigger_execution_active(key);
  const TriggerCall call = select_trigger_tool(tool, arguments);
  if (!call.tool) throw TriggerRefusal(call.refusal);
  switch (*call.tool) {
    case TriggerTool::Event:
      try {
        return tool_done(serialize_trigger_event(job->event));
      } catch (const std::exception&) {
        throw TriggerRefusal(std::string(kEventUnreadable));
      }
    case TriggerTool::ConnectorList:
      return run_bot_connector_list(catalog_of(runtime), job->bot);
    case TriggerTool::ConnectorRead:
      return read_connector(runtime, key, *job, arguments);
    case TriggerTool::ReadPull:
      return read_pull(runtime, *job, arguments);
    case TriggerTool::RunCheck:
      return tool_done(run_check(runtime, *job));
    case TriggerTool::Publish:
      break;
  }
  return tool_done(publish_trigger_review(runtime, *job, arguments));
}

}  // namespace

PullFacts pull_facts(const ClaimedTriggerJob& job) {
  const TriggerEvent& event = job.event;
  if (!event.repository_id || !event.pull_request || !event.head_sha) {
    throw TriggerRefusal(std::string(kNotAPullRequestEvent));
  }
  return PullFacts{*event.repository_id, *event.pull_request, *event.head_sha};
}

json::Value dispatch_trigger_tool(TriggerRuntime& runtime, const std::string& key,
                                  const std::string& tool, const json::Value& arguments) {
  try {
    const ToolOutcome outcome = run_tool(runtime, key, tool, arguments);
    return tool_text_result(outcome.text, outcome.is_error);
  } catch (const std::exception& error) {
    return tool_text_result(ipc::error_message(error), true);
  }
}

}  // namespace vesk::desktop::bots
