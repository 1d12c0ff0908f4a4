// The trigger runtime over a real store, bot folder and connections file, with the fake engine
// in the chat: executions and their outcomes, the tool calls of a running turn (its event, one
// check under bwrap, another conversation refused), the lease and the recovery of left-over runs.
#include "desktop/bots/triggers/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/secrets/sealer.hpp"
#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/catalog/catalog_testing.hpp"
#include "desktop/bots/catalog/flows_testing.hpp"
#include "desktop/bots/catalog/repository_grants.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/fake_bot_engine.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/registry/trigger_authority.hpp"
#include "desktop/bots/triggers/dispatch.hpp"
#include "desktop/bots/triggers/lease.hpp"
#include "desktop/bots/triggers/refusal.hpp"
#include "desktop/bots/triggers/review.hpp"
#include "desktop/bots/triggers/store_testing.hpp"
#include "desktop/log/kept_log_testing.hpp"
#include "desktop/orchestration/task_command.hpp"
#include "desktop/worktrees/registered_repos.hpp"
#include "github/app_key.hpp"
#include "github/app_keys_fixture.hpp"
#include "github/pull_records.hpp"
#include "github/review_publication.hpp"
#include "testing/eventually.hpp"
#include "testing/git_repo.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using vesk::testing::eventually;
using vesk::testing::write_file;

// The one project of the tests, whose main worktree is a real repository.
class OneRepository final : public worktrees::RegisteredRepos {
 public:
  explicit OneRepository(std::string main) : main_(std::move(main)) {}
  std::vector<worktrees::ProjectEntry> list_projects() override { return {{"app", "App"}}; }
  std::vector<worktrees::WorktreePathEntry> local_worktree_paths(const std::string&) override {
    return {};
  }
  worktrees::ListOrFailure<worktrees::WorktreeInfo> project_worktrees(const std::string&) override {
    worktrees::WorktreeInfo main;
    main.path = main_;
    main.is_main = true;
    return std::vector<worktrees::WorktreeInfo>{main};
  }
  worktrees::ListOrFailure<worktrees::WorktreePathEntry> project_worktree_paths(
      const std::string&) override {
    return std::vector<worktrees::WorktreePathEntry>{{main_, true}};
  }

 private:
  std::string main_;
};

std::string text_of(const json::Value& result) {
  return result.get("content")->as_array().at(0).get("text")->as_string();
}
bool is_error(const json::Value& result) {
  const json::Value* flag = result.get("isError");
  return flag && flag->as_bool();
}

class TriggerRuntimeTest : public ::testing::Test {
 protected:
  TriggerRuntimeTest() {
    fs::create_directories(bot_folder_);
    write_file(bot_folder_ / "bot.json", R"({"name": "Ana"})");
    write_file(bot_folder_ / "INSTRUCTIONS.md", "Be brief.\n");
    owner_ = claim_connections_owner(bot_folder_);
    core::secrets::Sealer::Key key{};
    key.fill(5);
    connections_ = std::make_shared<BotConnections>(
        bot_connections_path(home_.path()), std::make_shared<const core::secrets::Sealer>(key));
    save_source(true);
    store_ = new_trigger_store(root_, connections_);
    repo_.write("answer.txt", "checked\n");
    head_ = repo_.commit_all("the change");
    write_file(replies_,
               R"({"replies": [{"bot": "ana", "text": "Reviewed.", "tools": ["probe"]}]})");
    engine_ = std::make_shared<FakeBotEngine>(replies_);
    chat_ = BotChat::create(root_, engine_);
  }
  ~TriggerRuntimeTest() override {
    if (runtime_) runtime_->stop();
    chat_->shut_down();
  }

  void save_source(bool enabled) {
    Connection source;
    source.bot = "ana";
    source.incarnation = owner_;
    source.token = std::string(64, 'k');
    source.view.id = "src";
    source.view.url = "http://127.0.0.1:47180/hooks/src";
    source.view.enabled = enabled;
    source.view.tested = true;
    const auto lock = connections_->lock_file();
    save_bot_connections(*connections_, {source});
  }

  TriggerConfig rule_config(std::string name = "Review PRs") {
    TriggerConfig config;
    config.name = std::move(name);
    config.source_id = "src";
    config.events = {TriggerEventKind::PullOpened};
    config.instructions = "Review the pull request.";
    config.check_profile = "unit";
    return config;
  }
  TriggerEvent pull_event(int64_t id) {
    TriggerEvent event;
    event.id = id;
    event.at = 1700000000 + static_cast<uint32_t>(id);
    event.event = TriggerEventKind::PullOpened;
    event.repository_id = 7;
    event.repository = "acme/app";
    event.pull_request = 12;
    event.head_sha = head_;
    return event;
  }

  core::sqlite::Connection raw() {
    { core::sqlite::Connection made = open_trigger_db(*store_); }
    return core::sqlite::Connection::open(root_ / kTriggerDbName);
  }
  void add_rule(const std::string& id, const TriggerConfig& config, bool enabled = true) {
    raw().execute(
        "INSERT INTO rules(id,bot,owner,config,revision,enabled) VALUES(?1,'ana',?2,?3,?4,?5)", id,
        owner_, write_trigger_config(config), "rev-" + id, enabled);
  }
  void add_job(const std::string& id, const std::string& rule, const TriggerEvent& event,
               std::string_view status = "queued") {
    raw().execute(
        "INSERT INTO jobs(id,rule,bot,owner,revision,sequence,event,at,status) "
        "VALUES(?1,?2,'ana',?3,?4,?5,?6,?7,?8)",
        id, rule, owner_, "rev-" + rule, event.id, serialize_trigger_event(event), event.at,
        status);
  }
  // status, detail and conversation of the job.
  std::vector<std::string> job_row(const std::string& id) {
    core::sqlite::Connection db = raw();
    core::sqlite::Statement row = db.prepare(
        "SELECT status, IFNULL(detail,''), IFNULL(conversation,'') FROM jobs WHERE id=?1");
    row.bind_all(id);
    if (!row.step()) return {"(none)"};
    return {row.text(0), row.text(1), row.text(2)};
  }
  ClaimedTriggerJob claimed(const std::string& id, const std::string& rule,
                            const TriggerConfig& config, const TriggerEvent& event) {
    return ClaimedTriggerJob{id, "ana", owner_, event, rule, "rev-" + rule, config};
  }
  TriggerRuntime& runtime() {
    if (!runtime_) {
      runtime_ = std::make_unique<TriggerRuntime>(TriggerRuntimeServices{
          store_, chat_, std::make_shared<OneRepository>(repo_.root().string()), nullptr, nullptr});
    }
    return *runtime_;
  }

  vesk::testing::TempDir home_;
  fs::path root_ = home_ / "bots";
  fs::path bot_folder_ = root_ / "ana";
  fs::path replies_ = home_ / "replies.json";
  std::string owner_;
  std::shared_ptr<BotConnections> connections_;
  std::shared_ptr<TriggerStore> store_;
  vesk::testing::GitRepo repo_;
  std::string head_;
  std::shared_ptr<FakeBotEngine> engine_;
  std::shared_ptr<BotChat> chat_;
  std::unique_ptr<TriggerRuntime> runtime_;
};

const std::string kJob = "0123456789abcdef0123456789abcdef";
const std::string kOther = "fedcba9876543210fedcba9876543210";

TEST_F(TriggerRuntimeTest, AClaimedJobRunsOneTurnWhoseToolsActOnlyForItsExecution) {
  const bool isolated = !orchestration::worktree_isolation_error();
  write_file(root_ / kTriggerAuthorityName,
             json::to_string(Authority{
                 {AdmittedCheck{"unit", "ana", "src", 7,
                                CheckProfile{"app", repo_.root().string(), {"cat", "answer.txt"}}}},
                 {}}));
  add_rule("r1", rule_config());
  add_job(kJob, "r1", pull_event(1));
  add_job(kOther, "r1", pull_event(2));
  const std::string key = execution_key("ana", kJob);
  const fs::path hook = home_ / "hooks" / "post-checkout";
  std::map<std::string, json::Value> answers;
  int turns = 0;
  engine_->set_hooks({.tool_used = [&](const std::string&) {
    TriggerRuntime& r = runtime();
    // The second job's check: git refuses its worktree with what the hook printed.
    if (++turns == 2) {
      answers["check refused by a hook"] = dispatch_trigger_tool(
          r, execution_key("ana", kOther), "bot_trigger_run_check", json::Object{});
      return;
    }
    answers["event"] = dispatch_trigger_tool(r, key, "bot_trigger_event", json::Object{});
    answers["event with a field"] =
        dispatch_trigger_tool(r, key, "bot_trigger_event", json::parse(R"({"x":1})"));
    answers["other conversation"] =
        dispatch_trigger_tool(r, execution_key("ana", kOther), "bot_trigger_event", json::Object{});
    answers["outside the list"] = dispatch_trigger_tool(r, key, "bot_read_self", json::Object{});
    if (isolated) {
      answers["check"] = dispatch_trigger_tool(r, key, "bot_trigger_run_check", json::Object{});
      answers["second check"] =
          dispatch_trigger_tool(r, key, "bot_trigger_run_check", json::Object{});
      write_file(hook, "#!/bin/sh\nprintf 'refused\\0by hook' >&2\nexit 1\n");
      fs::permissions(hook, fs::perms::owner_all);
      repo_.git({"config", "core.hooksPath", hook.parent_path().string()});
    }
  }});
  runtime().start();
  ASSERT_TRUE(eventually(
      [&] { return job_row(kJob).at(0) == "succeeded" && job_row(kOther).at(0) == "succeeded"; }));
  EXPECT_EQ(job_row(kJob), (std::vector<std::string>{"succeeded", "", "bot:ana:auto-" + kJob}));

  EXPECT_FALSE(is_error(answers["event"]));
  EXPECT_EQ(text_of(answers["event"]), serialize_trigger_event(pull_event(1)));
  EXPECT_EQ(text_of(answers["event with a field"]),
            "That tool is not available during a triggered turn.");
  EXPECT_EQ(text_of(answers["other conversation"]), kExecutionNotActive);
  EXPECT_TRUE(is_error(answers["other conversation"]));
  EXPECT_EQ(text_of(answers["outside the list"]),
            "That tool is not available during a triggered turn.");
  if (isolated) {
    EXPECT_EQ(text_of(answers["check"]), R"({"sha":")" + head_ +
                                             R"(","passed":true,"exitCode":0,"stdout":"checked\n",)"
                                             R"("stderr":""})");
    EXPECT_EQ(text_of(answers["second check"]), kTestRunUsed);
    // The refusal quotes git's text whole, past the NUL the hook printed.
    EXPECT_TRUE(is_error(answers["check refused by a hook"]));
    EXPECT_NE(text_of(answers["check refused by a hook"]).find(std::string("refused\0by hook", 15)),
              std::string::npos)
        << text_of(answers["check refused by a hook"]);
  } else {
    std::cout << "bwrap cannot isolate commands here; the check was not run\n";
  }
  // Once the job has ended its execution is gone.
  EXPECT_EQ(text_of(dispatch_trigger_tool(runtime(), key, "bot_trigger_event", json::Object{})),
            kExecutionNotActive);

  // The execution conversation holds the prompt as the user message, under the job's id.
  const HeldFolder thread = existing_thread_folder(bot_folder_, "auto-" + kJob);
  EXPECT_EQ(read_thread_json(thread)->title, "Review PRs");
}

TEST_F(TriggerRuntimeTest, EachFailureBecomesTheJobsStatusAndDetail) {
  add_rule("r1", rule_config(std::string(80, 'n')));
  TriggerConfig skilled = rule_config();
  skilled.instructions = "Use skill://missing.";
  add_rule("r2", skilled);
  add_rule("off", rule_config(), false);
  write_file(replies_, R"({"replies": [{"bot": "ana", "text": "No.", "ok": false}]})");

  struct Case {
    std::string name;
    ClaimedTriggerJob job;
    TriggerOutcome outcome;
  };
  const TriggerConfig plain = rule_config(std::string(80, 'n'));
  const std::string a(32, 'a'), b(32, 'b'), c(32, 'c'), d(32, 'd');
  const Case cases[] = {
      {"rule disabled",
       claimed(a, "off", rule_config(), pull_event(1)),
       {TriggerStatus::Skipped, std::string(kJobNoLongerActive)}},
      {"other revision",
       ClaimedTriggerJob{a, "ana", owner_, pull_event(1), "r1", "rev-old", plain},
       {TriggerStatus::Skipped, std::string(kJobNoLongerActive)}},
      {"skill missing",
       claimed(b, "r2", skilled, pull_event(2)),
       {TriggerStatus::Failed, std::string(kPromptUnavailable)}},
      {"reply failed",
       claimed(c, "r1", plain, pull_event(3)),
       {TriggerStatus::Failed, std::string(kTurnNotFinished)}},
      {"thread exists",
       claimed(c, "r1", plain, pull_event(3)),
       {TriggerStatus::Failed, std::string(kConversationNotCreated)}},
      {"thread of another job",
       claimed(d, "r1", plain, pull_event(4)),
       {TriggerStatus::Skipped, std::string(kChangedBeforeStart)}},
  };
  for (const Case& one : cases) {
    const std::string thread =
        one.name == "thread of another job" ? "auto-" + a : "auto-" + one.job.id;
    EXPECT_EQ(runtime().run_trigger_job(one.job, thread), one.outcome) << one.name;
  }
  // The conversation of a failed turn stays, titled with the name's first 54 characters.
  EXPECT_EQ(read_thread_json(existing_thread_folder(bot_folder_, "auto-" + c))->title,
            std::string(54, 'n'));

  save_source(false);
  EXPECT_EQ(runtime().run_trigger_job(claimed(d, "r1", plain, pull_event(4)), "auto-" + d),
            (TriggerOutcome{TriggerStatus::Skipped, std::string(kJobNoLongerActive)}));
  fs::remove_all(bot_folder_);
  EXPECT_EQ(runtime().run_trigger_job(claimed(d, "r1", plain, pull_event(4)), "auto-" + d),
            (TriggerOutcome{TriggerStatus::Skipped, std::string(kJobNoLongerActive)}));
}

TEST_F(TriggerRuntimeTest, AStopCutsTheRunningTurnShortAndLeavesItsJobToBeInterrupted) {
  write_file(replies_,
             R"({"replies": [{"bot": "ana", "text": "a long review", "delayMs": 60000}]})");
  add_rule("r1", rule_config());
  add_job(kJob, "r1", pull_event(1));
  add_job(kOther, "r1", pull_event(2));
  runtime().start();
  ASSERT_TRUE(eventually([&] {
    return fs::exists(bot_folder_ / "threads" / ("auto-" + kJob)) &&
           job_row(kJob).at(0) == "running";
  }));
  runtime().stop();
  EXPECT_EQ(job_row(kJob), (std::vector<std::string>{"running", "", "bot:ana:auto-" + kJob}));
  EXPECT_EQ(job_row(kOther).at(0), "queued");
}

TEST_F(TriggerRuntimeTest, OneRunnerPerBotsRootRecoversLeftOverRunsAndRunsTheQueue) {
  const auto& logged = log::KeptLog::installed();
  add_rule("r1", rule_config());
  add_job(kJob, "r1", pull_event(1), "running");
  add_job(kOther, "r1", pull_event(2));
  auto other_chat = BotChat::create(root_, engine_);
  TriggerRuntime second(TriggerRuntimeServices{store_, other_chat, nullptr, nullptr, nullptr});
  {
    const auto held = TriggerLease::take(root_);
    ASSERT_TRUE(held);
    second.start();
    ASSERT_TRUE(eventually([&] {
      return logged.holds(
          "INFO vesk_ide_lib::bots::bot_trigger_runtime another runner owns this bot trigger "
          "profile, or the lease could not be opened");
    }));
  }
  // The runner without the lease has ended: it neither recovers nor claims, and never tries the
  // lease again once it is free.
  EXPECT_FALSE(eventually([&] { return second.holds_lease(); }, std::chrono::milliseconds(300)));
  EXPECT_EQ(job_row(kOther).at(0), "queued");
  EXPECT_EQ(job_row(kJob).at(0), "running");
  second.stop();
  other_chat->shut_down();

  runtime().start();
  ASSERT_TRUE(eventually([&] { return job_row(kOther).at(0) == "succeeded"; }));
  EXPECT_TRUE(runtime().holds_lease());
  EXPECT_EQ(job_row(kJob),
            (std::vector<std::string>{
                "interrupted", "The Vesk runner restarted before this execution finished.", ""}));
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

TEST_F(TriggerRuntimeTest, APublicationIsRefusedBeforeGitHubUnlessItsAppAndKeyAreAdmitted) {
  TriggerConfig allowed = rule_config();
  allowed.allow_publish = true;
  add_rule("r1", allowed);
  const json::Value review = json::parse(R"({"baseSha":")" + std::string(40, 'b') +
                                         R"(","review":{"body":"Looks fine."}})");
  const auto refusal = [&](const TriggerConfig& config, const TriggerEvent& event,
                           const json::Value& arguments) {
    return vesk::testing::failure_text<TriggerRefusal>(
        [&] { publish_trigger_review(runtime(), claimed(kJob, "r1", config, event), arguments); });
  };
  const auto admit = [&](const std::string& key_file) {
    write_file(
        root_ / kTriggerAuthorityName,
        json::to_string(Authority{{}, {AdmittedPublisher{"ana", "src", 7, 11, 12, key_file}}}));
  };
  TriggerEvent no_pull = pull_event(1);
  no_pull.pull_request.reset();
  const fs::path outside = home_ / "keys" / "app.pem";
  write_file(outside, "not a key");
  fs::create_symlink(outside, home_ / "link.pem");
  write_file(root_ / "app.pem", "not a key");

  EXPECT_EQ(refusal(allowed, pull_event(1), json::parse(R"({"baseSha":"x"})")), kReviewArguments);
  EXPECT_EQ(refusal(allowed, pull_event(1),
                    json::parse(R"({"baseSha":"x","review":{"body":"b","event":"APPROVE"}})")),
            kReviewArguments);
  EXPECT_EQ(refusal(allowed, no_pull, review), kNotAPullRequestEvent);
  EXPECT_EQ(refusal(rule_config(), pull_event(1), review), kPublishNotAuthorized);
  EXPECT_EQ(refusal(allowed, pull_event(1), review), kNoAdmittedPublisher);
  const std::pair<std::string, std::string_view> keys[] = {
      {"keys/app.pem", kKeyInsideBotFolders},
      {(root_ / "app.pem").string(), kKeyInsideBotFolders},
      {(home_ / "missing.pem").string(), kKeyUnverified},
      {(home_ / "link.pem").string(), kKeyNotRegular},
  };
  for (const auto& [key, expected] : keys) {
    admit(key);
    EXPECT_EQ(refusal(allowed, pull_event(1), review), expected) << key;
  }
  // A key that passes every path check still has to parse; nothing was recorded for it.
  admit(fs::canonical(outside).string());
  EXPECT_NE(refusal(allowed, pull_event(1), review), "(no failure)");
  EXPECT_EQ(raw().query_int64("SELECT COUNT(*) FROM publications"), 0);
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

// GitHub's API for the admitted App 12, installation 11 and repository acme/app (id 7) with pull
// request 12: the App's JWT must be the one its key signs.
struct FakeGitHub {
  github::GitHubAppKey key;
  std::string head;
  std::string base = std::string(40, 'b');
  int64_t from = 0;
  std::string origin;
  bool rate_limit_reviews = false;
  bool refuse_minting = false;

  bool signed_by_app(const vesk::testing::RecordedRequest& r) const {
    const int64_t until = static_cast<int64_t>(std::time(nullptr));
    for (int64_t now = from; now <= until; ++now) {
      if (r.header("authorization") == "Bearer " + github::sign_github_app_jwt(key, now))
        return true;
    }
    return false;
  }
  vesk::testing::CannedResponse answer(const vesk::testing::RecordedRequest& r) const {
    if (r.target == "/app/installations/11/access_tokens") {
      if (refuse_minting || !signed_by_app(r)) return {401, {}, ""};
      const std::time_t expires = std::time(nullptr) + 1800;
      char at[32];
      std::strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&expires));
      return {
          201,
          {},
          std::string(R"({"token":"ghs_)") + std::string(30, 't') + R"(","expires_at":")" + at +
              R"(","permissions":{"contents":"read","pull_requests":"write","metadata":"read"}})"};
    }
    if (r.target == "/installation/repositories?per_page=2&page=1") {
      return {200, {}, R"({"total_count":1,"repositories":[{"id":7,"full_name":"acme/app"}]})"};
    }
    if (r.target == "/repos/acme/app/pulls/12") {
      return {200,
              {},
              R"({"id":900,"number":12,"title":"t","state":"open","draft":false,"merged":false,)"
              R"("changed_files":1,"updated_at":"","head":{"sha":")" +
                  head + R"(","ref":"h"},"base":{"sha":")" + base +
                  R"(","ref":"m","repo":{"id":7,"full_name":"acme/app"}}})"};
    }
    if (r.target == "/repos/acme/app/pulls/12/reviews" && r.method == "POST") {
      if (rate_limit_reviews) return {403, {}, R"({"message":"API rate limit exceeded"})"};
      return {200,
              {},
              R"({"id":99,"state":"COMMENTED","commit_id":")" + head + R"(","pull_request_url":")" +
                  origin + R"(/repos/acme/app/pulls/12"})"};
    }
    return {500, {}, ""};
  }
};

// The program's one HTTP client reads its extra trusted authority once, before any test.
class TrustTheFakeGitHub : public ::testing::Environment {
 public:
  void SetUp() override { test::catalog_certificates(); }
};
::testing::Environment* const kTrust = ::testing::AddGlobalTestEnvironment(new TrustTheFakeGitHub);

TEST_F(TriggerRuntimeTest, AnAdmittedAppPublishesOneCommentReviewPerRevision) {
  const fs::path key_file = fs::canonical(home_.path()) / "keys" / "app.pem";
  write_file(key_file, github::test::test_keys().pkcs8);
  FakeGitHub github{github::parse_github_app_key(12, github::test::test_keys().pkcs8), head_};
  github.from = static_cast<int64_t>(std::time(nullptr));
  vesk::testing::FakeHttpsServer server(test::catalog_certificates(),
                                        [&](const auto& r) { return github.answer(r); });
  github.origin = server.origin();
  ::setenv("VESK_GITHUB_API_URL", server.origin().c_str(), 1);
  core::secrets::Sealer::Key sealing{};
  sealing.fill(9);
  runtime_ = std::make_unique<TriggerRuntime>(TriggerRuntimeServices{
      store_, chat_, nullptr, new_catalog_store(root_, core::secrets::Sealer(sealing)), nullptr});

  TriggerConfig allowed = rule_config();
  allowed.allow_publish = true;
  add_rule("r1", allowed);
  write_file(root_ / kTriggerAuthorityName,
             json::to_string(
                 Authority{{}, {AdmittedPublisher{"ana", "src", 7, 11, 12, key_file.string()}}}));
  const json::Value review =
      json::parse(R"({"baseSha":")" + github.base + R"(","review":{"body":"Looks fine."}})");
  const ClaimedTriggerJob job = claimed(kJob, "r1", allowed, pull_event(1));

  // A draft out of bounds is refused once the credential is minted, before anything is
  // published, and keeps no receipt.
  const auto comment = [](int line) {
    return R"({"path":"src/a.cpp","line":)" + std::to_string(line) +
           R"(,"side":"RIGHT","body":"Why?"})";
  };
  std::string thirteen = comment(1);
  for (int line = 2; line <= 13; ++line) thirteen += "," + comment(line);
  const std::string drafts[] = {
      R"({"body":")" + std::string(12'289, 'x') + R"("})",
      R"({"body":"Fine.\u001b[2J"})",
      R"({"body":" \n "})",
      R"({"body":"Fine.","comments":[)" + thirteen + "]}",
      R"({"body":"Fine.","comments":[)" + comment(3) + "," + comment(3) + "]}",
      R"({"body":"Fine.","comments":[{"path":"a","line":1,"side":"LEFT","body":"\u0085"}]})",
  };
  for (const std::string& draft : drafts) {
    const json::Value arguments =
        json::parse(R"({"baseSha":")" + github.base + R"(","review":)" + draft + "}");
    EXPECT_EQ(vesk::testing::failure_text<TriggerRefusal>(
                  [&] { publish_trigger_review(*runtime_, job, arguments); }),
              github::kDraftOutOfBounds)
        << draft.substr(0, 80);
  }
  const auto sent = server.requests();
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(),
                           [](const auto& r) { return r.target.ends_with("/reviews"); }));
  EXPECT_EQ(raw().query_int64("SELECT COUNT(*) FROM publications"), 0);

  // A rate limit met by one publication holds back neither the catalog's client nor the next
  // publication, which has a client of its own; the refused POST frees the revision.
  github.rate_limit_reviews = true;
  EXPECT_EQ(vesk::testing::failure_text<TriggerRefusal>(
                [&] { publish_trigger_review(*runtime_, job, review); }),
            "GitHub is rate-limiting requests. Try again in 60 seconds.");
  const auto catalog_client = github_connector_config(*runtime_->services().catalog);
  ASSERT_TRUE(std::holds_alternative<github::GitHubAppClient>(catalog_client));
  EXPECT_NO_THROW(std::get<github::GitHubAppClient>(catalog_client).check_rate_limit_pause());
  github.rate_limit_reviews = false;
  EXPECT_EQ(publish_trigger_review(*runtime_, job, review),
            R"({"id":99,"commitSha":")" + head_ +
                R"(","url":"https://github.com/acme/app/pull/12#pullrequestreview-99"})");
  ASSERT_FALSE(server.requests().empty());
  const auto posted = server.requests().back();
  EXPECT_EQ(posted.target, "/repos/acme/app/pulls/12/reviews");
  EXPECT_EQ(posted.body,
            R"({"event":"COMMENT","commit_id":")" + head_ + R"(","body":"Looks fine."})");
  EXPECT_EQ(vesk::testing::failure_text<TriggerRefusal>(
                [&] { publish_trigger_review(*runtime_, job, review); }),
            kReviewAttempted);
  // The credential is obtained before the receipt is looked at: a run that cannot get one says
  // so, whatever the receipt holds.
  github.refuse_minting = true;
  EXPECT_EQ(vesk::testing::failure_text<TriggerRefusal>(
                [&] { publish_trigger_review(*runtime_, job, review); }),
            github::kAuthorizationExpired);
  EXPECT_EQ(raw().query_int64("SELECT COUNT(*) FROM publications"), 1);
  ::unsetenv("VESK_GITHUB_API_URL");
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

TEST_F(TriggerRuntimeTest, WithTheOfficialAppTheReviewGoesThroughTheBrokerUnderTheBotsGrant) {
  test::FakeBroker broker;
  test::BrokerGrantedBot granted(broker);
  granted.grant("octo/repo", "g1", true);
  github::GitHubPullRequestDetails pull;
  pull.repository = {7, 42, "octo/repo", false};
  pull.id = 900;
  pull.number = 12;
  pull.revision = {head_, std::string(40, 'b')};
  pull.title = "Fix";
  pull.state = "open";
  pull.head_ref = "fix";
  pull.base_ref = "main";
  pull.url = "https://github.com/octo/repo/pull/12";
  broker.answer_json("/v1/pull", json::to_string(pull));
  const github::GitHubPublishedReview published{77, head_,
                                                "https://github.com/octo/repo/pull/12#review-77"};
  broker.answer_json("/v1/review", json::to_string(published));
  runtime_ = std::make_unique<TriggerRuntime>(
      TriggerRuntimeServices{store_, chat_, nullptr, granted.home.store, nullptr});

  add_rule("r1", rule_config());
  TriggerEvent event = pull_event(1);
  event.repository_id = 42;
  const ClaimedTriggerJob job = claimed(kJob, "r1", rule_config(), event);
  const json::Value review =
      json::parse(R"({"baseSha":")" + std::string(40, 'b') + R"(","review":{"body":"Fine."}})");
  EXPECT_EQ(publish_trigger_review(*runtime_, job, review), json::to_string(published));
  EXPECT_EQ(broker.requests_to("/v1/review").size(), 1u);
  EXPECT_EQ(vesk::testing::failure_text<TriggerRefusal>(
                [&] { publish_trigger_review(*runtime_, job, review); }),
            kReviewAttempted);
  // A repository the bot was not granted is refused before anything is recorded.
  event.repository_id = 43;
  EXPECT_EQ(vesk::testing::failure_text<TriggerRefusal>([&] {
              publish_trigger_review(*runtime_, claimed(kOther, "r1", rule_config(), event),
                                     review);
            }),
            "This bot has not been granted this connection.");
  // A rule edited since the job was claimed: no receipt can be recorded, nothing is published.
  event.repository_id = 42;
  event.head_sha = std::string(40, 'c');
  ClaimedTriggerJob stale = claimed(kOther, "r1", rule_config(), event);
  stale.revision = "rev-old";
  EXPECT_EQ(vesk::testing::failure_text<TriggerRefusal>(
                [&] { publish_trigger_review(*runtime_, stale, review); }),
            kReviewChangedOrNotRecorded);
  EXPECT_EQ(broker.requests_to("/v1/review").size(), 1u);
  EXPECT_EQ(raw().query_int64("SELECT COUNT(*) FROM publications"), 1);
}

// A grant without comments is refused as read-only before a receipt is recorded, so the answer
// says so even for a job whose receipt could not be recorded any more.
TEST_F(TriggerRuntimeTest, AReadOnlyGrantIsRefusedBeforeTheBrokerPathRecordsAnything) {
  test::FakeBroker broker;
  test::BrokerGrantedBot granted(broker);
  granted.grant("octo/repo", "g1", false);
  runtime_ = std::make_unique<TriggerRuntime>(
      TriggerRuntimeServices{store_, chat_, nullptr, granted.home.store, nullptr});
  add_rule("r1", rule_config());
  TriggerEvent event = pull_event(1);
  event.repository_id = 42;
  ClaimedTriggerJob stale = claimed(kJob, "r1", rule_config(), event);
  stale.revision = "rev-old";
  const json::Value review =
      json::parse(R"({"baseSha":")" + std::string(40, 'b') + R"(","review":{"body":"Fine."}})");
  EXPECT_EQ(vesk::testing::failure_text<TriggerRefusal>(
                [&] { publish_trigger_review(*runtime_, stale, review); }),
            kReadOnlyRepository);
  EXPECT_TRUE(broker.requests_to("/v1/pull").empty());
  EXPECT_EQ(raw().query_int64("SELECT COUNT(*) FROM publications"), 0);
}

// A refusal of the broker published nothing, so a later run may try the head again; a call left
// unanswered may have published, so its receipt stays and the head is not tried again.
TEST_F(TriggerRuntimeTest, ABrokerRefusalFreesTheRevisionAndAnUnansweredCallKeepsIt) {
  test::FakeBroker broker;
  test::BrokerGrantedBot granted(broker);
  granted.grant("octo/repo", "g1", true);
  github::GitHubPullRequestDetails pull;
  pull.repository = {7, 42, "octo/repo", false};
  pull.id = 900;
  pull.number = 12;
  pull.revision = {head_, std::string(40, 'b')};
  pull.state = "open";
  broker.answer_json("/v1/pull", json::to_string(pull));
  broker.answer_with("/v1/review", {{422, {}, ""}, {503, {}, ""}});
  runtime_ = std::make_unique<TriggerRuntime>(
      TriggerRuntimeServices{store_, chat_, nullptr, granted.home.store, nullptr});
  add_rule("r1", rule_config());
  TriggerEvent event = pull_event(1);
  event.repository_id = 42;
  const json::Value review =
      json::parse(R"({"baseSha":")" + std::string(40, 'b') + R"(","review":{"body":"Fine."}})");
  const auto publish = [&](const std::string& job) {
    return vesk::testing::failure_text<TriggerRefusal>([&] {
      publish_trigger_review(*runtime_, claimed(job, "r1", rule_config(), event), review);
    });
  };

  EXPECT_EQ(publish(kJob),
            "The Vesk GitHub service refused this request. Check the connection code or review.");
  EXPECT_EQ(raw().query_int64("SELECT COUNT(*) FROM publications"), 0);
  EXPECT_EQ(publish(kOther),
            "GitHub did not confirm the review. Check the pull request before trying again.");
  EXPECT_EQ(raw().query_int64("SELECT COUNT(*) FROM publications"), 1);
  EXPECT_EQ(publish("00000000000000000000000000000000"), kReviewAttempted);
  EXPECT_EQ(broker.requests_to("/v1/review").size(), 2u);
}

TEST(PublishedReviewAnswer, AReviewThatCannotBeWrittenAsJsonIsAnUnreadableReceipt) {
  EXPECT_EQ(published_review_answer({77, "abc", "https://github.com/o/r/pull/1"}),
            tool_done(R"({"id":77,"commitSha":"abc","url":"https://github.com/o/r/pull/1"})"));
  EXPECT_EQ(published_review_answer({77, "abc", "https://github.com/\xff"}),
            tool_refused(std::string(kReceiptUnreadable)));
}

}  // namespace
}  // namespace vesk::desktop::bots
