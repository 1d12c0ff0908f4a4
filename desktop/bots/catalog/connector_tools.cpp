#include "desktop/bots/catalog/connector_tools.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>

#include "desktop/bots/catalog/callback.hpp"
#include "desktop/bots/catalog/credentials.hpp"
#include "desktop/bots/catalog/grants.hpp"
#include "desktop/bots/catalog/providers.hpp"
#include "desktop/bots/catalog/pull_reads.hpp"
#include "desktop/bots/catalog/repository_grants.hpp"
#include "desktop/bots/catalog/requests.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "github/api_error.hpp"
#include "github/broker_summary_read.hpp"
#include "github/repository_summary.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

// The cancel flags of the works that run now, so that a quit can cancel them all.
struct RunningWorks {
  std::mutex mutex;
  std::set<std::shared_ptr<std::atomic<bool>>> flags;
};
RunningWorks& running_works() {
  static RunningWorks works;
  return works;
}

// The cancel flag of the work that runs on this thread.
thread_local const std::atomic<bool>* current_work_flag = nullptr;

// Thrown by a work's steps once it was cancelled; nobody waits for its answer any more.
struct WorkCancelled {};

void stop_if_cancelled() {
  if (connector_work_cancelled()) throw WorkCancelled{};
}

// The sentence of a catalog or connector failure as the bot reads it.
template <class F>
ToolOutcome answered(F&& body) {
  try {
    return body();
  } catch (const std::exception& error) {
    return tool_refused(ipc::error_message(error));
  }
}

// The remote part of a read, whose own failures (a CatalogError, or GitHub's answer as a
// GitHubApiError) keep their texts. Anything else it throws, and a cancel that reached it while
// it ran, end the read with `unfinished`.
template <class Part>
auto remote_part(const char* unfinished, Part&& part) {
  try {
    auto result = part();
    if (connector_work_cancelled()) throw CatalogError(unfinished);
    return result;
  } catch (const CatalogError&) {
    throw;
  } catch (const github::GitHubApiError&) {
    throw;
  } catch (...) {
    throw CatalogError(unfinished);
  }
}

bool offers(CatalogProvider provider, const std::string& operation) {
  for (const auto& [name, description] : connector_operations(provider)) {
    if (name == operation) return true;
  }
  return false;
}

// The repository reference GitHub's arguments name: an object that is empty (none: the grant
// decides) or holds only a `repositoryId` text.
std::optional<std::string> repository_argument(const json::Value& arguments) {
  if (!arguments.is_object()) throw CatalogError(kArgumentsNotObject);
  const json::Object& object = arguments.as_object();
  const json::Value* id = object.find("repositoryId");
  if (object.size() != (id == nullptr ? 0u : 1u)) throw CatalogError(kOnlyRepositoryId);
  if (id == nullptr) return std::nullopt;
  if (!id->is_string()) throw CatalogError(kChooseRepositoryId);
  return id->as_string();
}

// Whether the bot still has the identity and the grant the read began with: a grant revoked or
// changed while the remote read ran withholds its answer.
template <class Grant, class Resolve>
void check_still_granted(const CatalogStore& store, const std::string& bot,
                         const std::string& owner, const Grant& grant, Resolve&& resolve) {
  try {
    if (verify_bot_identity(store, bot, false) == owner && resolve() == grant) return;
  } catch (const CatalogError&) {
  }
  throw CatalogError(kNotGranted);
}

ToolOutcome read_github_summary(CatalogStore& store, const std::string& bot,
                                const std::string& owner, const CatalogRead& read) {
  const std::optional<std::string> reference = repository_argument(read.arguments);
  const auto resolve = [&] { return resolve_granted_repository(store, owner, reference); };
  const RepositoryGrant grant = resolve();
  if (!offers(read.provider, read.operation)) throw CatalogError(kOperationNotAllowed);
  const github::Secret secret = refresh_github_connection(store, grant.account_id);
  stop_if_cancelled();
  check_still_granted(store, bot, owner, grant, resolve);
  // The road is the one of the credential the connection holds now.
  if (std::holds_alternative<github::OfficialMcpSecret>(secret))
    throw CatalogError(kConnectionChanged);
  if (!grant.repository) throw CatalogError(kNotGranted);
  const ScopedRepository& repository = *grant.repository;
  std::string text;
  if (const auto* broker = std::get_if<github::GitHubOfficialSecret>(&secret)) {
    if (!repository.official) throw CatalogError(kNotGranted);
    text = github::read_broker_summary_text(check_broker_origin(broker->origin),
                                            repository.official->token, repository.installation,
                                            repository.repository);
  } else {
    // The user's own GitHub App sign-in: the summary from the REST API with its token.
    const auto& user = std::get<github::GitHubUserSecret>(secret);
    const auto config = github_connector_config(store);
    if (const auto* error = std::get_if<std::string>(&config)) throw CatalogError(*error);
    const github::GitHubSummary summary = remote_part(kGitHubRequestUnfinished, [&] {
      return github::read_repository_summary(std::get<github::GitHubAppClient>(config),
                                             user.access_token, repository.installation,
                                             repository.repository);
    });
    try {
      text =
          github::cut_to_characters(json::to_string(summary), github::kConnectorAnswerCharacters);
    } catch (const json::Error&) {
      throw CatalogError(github::kSummaryUnreadable);
    }
  }
  stop_if_cancelled();
  check_still_granted(store, bot, owner, grant, resolve);
  return tool_done(std::move(text));
}

ToolOutcome read_mcp_connector(CatalogStore& store, const std::string& bot,
                               const std::string& owner, CatalogApp app, const CatalogRead& read,
                               const std::filesystem::path& working_folder) {
  const CatalogProvider provider =
      app == CatalogApp::Linear ? CatalogProvider::Linear : CatalogProvider::Sentry;
  const auto resolve = [&] {
    return find_granted_assignment(read_connector_settings(store), owner, provider, std::nullopt);
  };
  const std::optional<Assignment> assignment = resolve();
  if (!assignment) throw CatalogError(kNotGranted);
  if (!offers(read.provider, read.operation)) throw CatalogError(kOperationNotAllowed);
  const github::Secret secret = refresh_github_connection(store, assignment->account_id);
  stop_if_cancelled();
  check_still_granted(store, bot, owner, assignment, resolve);
  const auto* mcp = std::get_if<github::OfficialMcpSecret>(&secret);
  if (mcp == nullptr) throw CatalogError(kNotGranted);
  const OAuthGrant& credential = mcp->grant;
  if (credential.app != app) throw CatalogError(kConnectionChanged);
  if (!read.arguments.is_object() ||
      json::to_string(read.arguments).size() > kMostConnectorArgumentBytes) {
    throw CatalogError(kSmallArguments);
  }
  stop_if_cancelled();
  const McpToolText result = remote_part(kConnectorStopped, [&] {
    return run_mcp_catalog_read(app, working_folder, credential.access_token, read.operation,
                                read.arguments, connector_work_stop());
  });
  stop_if_cancelled();
  check_still_granted(store, bot, owner, assignment, resolve);
  return {result.text, !result.ok};
}

CatalogThreads& connector_threads() {
  static CatalogThreads threads;
  return threads;
}

}  // namespace

bool connector_work_cancelled() {
  return current_work_flag != nullptr && current_work_flag->load();
}

const std::atomic<bool>* connector_work_stop() {
  return current_work_flag;
}

void join_connector_reads() {
  {
    RunningWorks& works = running_works();
    std::lock_guard lock(works.mutex);
    for (const auto& flag : works.flags) flag->store(true);
  }
  connector_threads().join_all();
}

ToolOutcome await_connector_answer(std::function<ToolOutcome()> work,
                                   std::chrono::milliseconds limit) {
  auto answer = std::make_shared<std::promise<ToolOutcome>>();
  std::future<ToolOutcome> waiting = answer->get_future();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  {
    RunningWorks& works = running_works();
    std::lock_guard lock(works.mutex);
    works.flags.insert(cancelled);
  }
  // The work owns copies of all it uses, so giving up on it leaves nothing borrowed; the program
  // cancels it and waits for it at quit. A work that ends without an answer drops the promise,
  // which readies the wait at once.
  const auto forget = [cancelled] {
    RunningWorks& works = running_works();
    std::lock_guard lock(works.mutex);
    works.flags.erase(cancelled);
  };
  try {
    connector_threads().start(
        [answer = std::move(answer), work = std::move(work), cancelled, forget] {
          current_work_flag = cancelled.get();
          try {
            answer->set_value(work());
          } catch (...) {
          }
          current_work_flag = nullptr;
          forget();
        });
  } catch (...) {
    forget();
    throw;
  }
  const auto given_up = [&] {
    cancelled->store(true);
    return tool_refused(kConnectorLate);
  };
  if (waiting.wait_for(limit) != std::future_status::ready) return given_up();
  try {
    return waiting.get();
  } catch (...) {
    return given_up();  // the work ended without an answer
  }
}

ToolOutcome read_catalog_connector(CatalogStore& store, const std::string& bot,
                                   const CatalogRead& read,
                                   const std::filesystem::path& working_folder) {
  return answered([&] {
    const std::optional<std::string> owner = verify_bot_identity(store, bot, false);
    if (!owner) throw CatalogError(kNotGranted);
    if (const std::optional<CatalogApp> app = catalog_app_of(read.provider)) {
      return read_mcp_connector(store, bot, *owner, *app, read, working_folder);
    }
    return read_github_summary(store, bot, *owner, read);
  });
}

ToolOutcome run_bot_connector_list(const CatalogStore& store, const std::string& bot) {
  return answered([&] { return tool_done(list_bot_connectors(store, bot)); });
}

ToolOutcome run_bot_connector_read(const std::shared_ptr<CatalogStore>& store,
                                   const std::string& bot, const json::Value& arguments,
                                   const std::filesystem::path& working_folder,
                                   std::chrono::milliseconds limit) {
  CatalogRead read;
  try {
    read = json::from_value<CatalogRead>(arguments);
  } catch (const json::Error&) {
    return tool_refused(kCheckReadArguments);
  }
  return await_connector_answer(
      [store, bot, read, working_folder] {
        return read_catalog_connector(*store, bot, read, working_folder);
      },
      limit);
}

ToolOutcome run_bot_github_read_pull_request(const std::shared_ptr<CatalogStore>& store,
                                             const std::string& bot, const json::Value& arguments,
                                             std::chrono::milliseconds limit) {
  PullToolArguments pull;
  try {
    pull = json::from_text_value<PullToolArguments>(arguments);
  } catch (const json::Error&) {
    return tool_refused(kPullArguments);
  }
  return await_connector_answer(
      [store, bot, pull] {
        return answered([&] {
          return tool_done(
              read_pull_request_for_bot(*store, bot, pull.repository_id, pull.number, pull.page));
        });
      },
      limit);
}

std::variant<ToolOutcome, PreparedGitHubReview> prepare_bot_github_review(
    const std::shared_ptr<CatalogStore>& store, const std::string& bot,
    const json::Value& arguments, std::chrono::milliseconds limit) {
  PrepareToolArguments prepare;
  try {
    prepare = json::from_text_value<PrepareToolArguments>(arguments);
  } catch (const json::Error&) {
    return tool_refused(kPrepareArguments);
  }
  auto prepared = std::make_shared<std::optional<PreparedGitHubReview>>();
  const ToolOutcome outcome = await_connector_answer(
      [store, bot, prepare, prepared] {
        return answered([&] {
          *prepared = prepare_github_review(*store, bot, prepare.repository_id, prepare.number,
                                            prepare.revision, prepare.draft);
          return tool_done("");
        });
      },
      limit);
  if (outcome.is_error || !*prepared) return outcome;
  return **prepared;
}

}  // namespace vesk::desktop::bots
