// The job queue on real SQLite files: delivery digests, receipts and repeats, the queue limits
// with whole refusals, which rules accept a delivery, claiming order, the unreadable row,
// finishing, interrupting and pruning.
#include "desktop/bots/triggers/jobs.hpp"

#include <gtest/gtest.h>

#include "core/files/file_content.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/triggers/store_testing.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using testing::StoreHome;
using testing::webhook_rule;

std::string sha(std::string_view text) {
  return core::files::file_content_hash(text);
}

std::string failure_of(const std::function<void()>& body) {
  return vesk::testing::failure_text<ipc::AppError>(body);
}

TEST(DeliveryDigests, VersionsAndEventIds) {
  const std::string id128(128, 'a');
  struct Case {
    std::string body;
    std::optional<std::string> timestamp;
    std::optional<std::string> primary;  // none: refused
    bool has_body;
  };
  const Case cases[] = {
      {R"({"event_id":"x"})", std::nullopt, sha(R"({"event_id":"x"})"), false},
      {R"({"event_id":"Ab9-.:_"})", "1700000000", sha("v2:event:Ab9-.:_"), true},
      {R"({"event_id":")" + id128 + R"("})", "1", sha("v2:event:" + id128), true},
      {R"({"other":1})", "1700000000", sha(R"(v2:signed:1700000000.{"other":1})"), true},
      {"[1,2]", "5", sha("v2:signed:5.[1,2]"), true},
      {R"({"event_id":")" + id128 + R"(a"})", "1", std::nullopt, false},
      {R"({"event_id":""})", "1", std::nullopt, false},
      {R"({"event_id":7})", "1", std::nullopt, false},
      {R"({"event_id":"a b"})", "1", std::nullopt, false},
      {R"({"event_id":"a/b"})", "1", std::nullopt, false},
      {R"({"event_id":"é"})", "1", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::optional<DeliveryDigests> digests =
        direct_delivery_digests(c.body, c.timestamp, json::parse(c.body));
    ASSERT_EQ(digests.has_value(), c.primary.has_value());
    if (!digests) continue;
    EXPECT_EQ(digests->primary, *c.primary);
    EXPECT_EQ(digests->body, c.has_body ? std::optional(sha(c.body)) : std::nullopt);
  }
}

TEST(TriggerMatch, EveryCondition) {
  TriggerConfig pulls{.name = "PRs",
                      .source_id = "s",
                      .events = {TriggerEventKind::PullOpened, TriggerEventKind::WorkflowFailed},
                      .instructions = "x"};
  TriggerConfig branch = pulls;
  branch.target_branch = "main";
  TriggerConfig label = pulls;
  label.label = "Needs-Review";
  TriggerConfig drafts = pulls;
  drafts.ignore_drafts = true;
  TriggerConfig payload = webhook_rule();
  payload.webhook_payload = WebhookPayloadConfig{.context_paths = {"/a"}};

  const TriggerEvent opened{.event = TriggerEventKind::PullOpened};
  TriggerEvent on_main = opened;
  on_main.branch = "main";
  TriggerEvent on_Main = opened;
  on_Main.branch = "Main";
  TriggerEvent labelled = opened;
  labelled.labels = {"x", "NEEDS-review"};
  TriggerEvent draft = opened;
  draft.draft = true;
  TriggerEvent failed_draft{.event = TriggerEventKind::WorkflowFailed, .draft = true};
  const TriggerEvent webhook{.event = TriggerEventKind::WebhookReceived};
  TriggerEvent with_context = webhook;
  with_context.webhook_context = WebhookContext{{"/a", json::Value(1)}};
  TriggerEvent foreign_context = webhook;
  foreign_context.webhook_context = WebhookContext{{"/b", json::Value(1)}};

  struct Case {
    const char* name;
    const TriggerConfig& config;
    const TriggerEvent& event;
    bool matches;
  };
  const Case cases[] = {
      {"listed kind", pulls, opened, true},
      {"unlisted kind", pulls, webhook, false},
      {"context without payload rule", webhook_rule(), with_context, false},
      {"payload rule without context", payload, webhook, false},
      {"payload rule with its context", payload, with_context, true},
      {"payload rule with a foreign context", payload, foreign_context, false},
      {"branch equal", branch, on_main, true},
      {"branch differs in case", branch, on_Main, false},
      {"branch missing", branch, opened, false},
      {"label folded", label, labelled, true},
      {"label missing", label, opened, false},
      {"draft ignored", drafts, draft, false},
      {"draft allowed", pulls, draft, true},
      {"draft flag of a workflow failure", drafts, failed_draft, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trigger_matches_event(c.config, c.event), c.matches) << c.name;
  }
}

class JobQueueTest : public ::testing::Test, public StoreHome {
 protected:
  // A v2 delivery of the source with that event id.
  bool deliver(std::string_view event_id, std::string_view source = "src",
               std::string_view payload_text = {}) {
    const std::string body = payload_text.empty()
                                 ? R"({"event_id":")" + std::string(event_id) + R"("})"
                                 : std::string(payload_text);
    const json::Value payload = json::parse(body);
    return enqueue_direct_delivery(store(), source, "ana", "o1",
                                   *direct_delivery_digests(body, "1700000000", payload), payload,
                                   DeliveryPolicy());
  }
  void fill(int64_t jobs, std::string_view rule = "elsewhere") {
    for (int64_t i = 0; i < jobs; ++i) {
      add_job("fill" + std::to_string(i), rule, "rev", i % 2 ? "queued" : "running", 1, i + 1,
              "bob");
    }
  }
};

TEST_F(JobQueueTest, ARepeatQueuesNothingUntilItsReceiptLeavesTheNewestThousand) {
  add_rule("r1", webhook_rule());
  EXPECT_TRUE(deliver("e1"));
  EXPECT_FALSE(deliver("e1"));
  EXPECT_EQ(count("SELECT count(*) FROM jobs"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM direct_receipts"), 1);

  // The body of a v2 delivery recorded as an earlier primary digest is a repeat as well.
  const std::string body = R"({"n":1})";
  const json::Value payload = json::parse(body);
  EXPECT_TRUE(enqueue_direct_delivery(store(), "src", "ana", "o1",
                                      *direct_delivery_digests(body, std::nullopt, payload),
                                      payload, DeliveryPolicy()));
  EXPECT_FALSE(enqueue_direct_delivery(store(), "src", "ana", "o1",
                                       *direct_delivery_digests(body, "9", payload), payload,
                                       DeliveryPolicy()));

  raw().exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<999) "
      "INSERT INTO direct_receipts(source,digest,at) SELECT 'src','filler'||i,1 FROM n");
  EXPECT_TRUE(deliver("e2")) << "its retention drops the receipt of e1";
  EXPECT_TRUE(deliver("e1"));
  EXPECT_EQ(count("SELECT count(*) FROM direct_receipts WHERE source='src'"), 1000);
  EXPECT_EQ(count("SELECT count(*) FROM jobs WHERE rule='r1'"), 4);
}

TEST_F(JobQueueTest, QueueLimitsRefuseTheWholeDelivery) {
  struct Case {
    const char* name;
    int64_t others;  // queued or running jobs of other bots
    int64_t of_rule;
    int rules;  // matching rules
    bool accepted;
  };
  const Case cases[] = {
      {"159 in the store", 159, 0, 1, true},         {"160 in the store", 160, 0, 1, false},
      {"three rules, two places", 158, 0, 3, false}, {"15 of the rule", 0, 15, 1, true},
      {"16 of the rule", 0, 16, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreHome home;
    for (int i = 0; i < c.rules; ++i) home.add_rule("r" + std::to_string(i), webhook_rule());
    for (int64_t i = 0; i < c.others; ++i) {
      home.add_job("o" + std::to_string(i), "elsewhere", "rev", "queued", 1, i + 1, "bob");
    }
    for (int64_t i = 0; i < c.of_rule; ++i) {
      home.add_job("m" + std::to_string(i), "r0", "rev-r0", "running", 1, i + 1);
    }
    const int64_t jobs_before = home.count("SELECT count(*) FROM jobs");
    const std::string body = R"({"event_id":"e"})";
    const json::Value payload = json::parse(body);
    const auto enqueue = [&] {
      return enqueue_direct_delivery(home.store(), "src", "ana", "o1",
                                     *direct_delivery_digests(body, "1", payload), payload,
                                     DeliveryPolicy());
    };
    if (c.accepted) {
      EXPECT_TRUE(enqueue());
      EXPECT_EQ(home.count("SELECT count(*) FROM jobs"), jobs_before + c.rules);
    } else {
      EXPECT_EQ(failure_of([&] { enqueue(); }), kTriggerQueueFull);
      EXPECT_EQ(home.count("SELECT count(*) FROM jobs"), jobs_before);
      EXPECT_EQ(home.count("SELECT count(*) FROM direct_receipts"), 0)
          << "so the sender's retry is no repeat";
      EXPECT_EQ(home.count("SELECT count(*) FROM delivery_fields"), 0);
    }
  }
}

TEST_F(JobQueueTest, WhichRulesGetAJob) {
  add_rule("plain", webhook_rule());
  add_rule("paused", webhook_rule(), false);
  add_rule("other-source", webhook_rule("elsewhere"));
  add_rule("other-owner", webhook_rule(), true, "ana", "o0");
  TriggerConfig branch = webhook_rule();
  branch.target_branch = "main";
  add_rule("branch", branch);
  TriggerConfig label = webhook_rule();
  label.label = "x";
  add_rule("label", label);
  TriggerConfig filtered = webhook_rule();
  filtered.webhook_payload =
      WebhookPayloadConfig{.filters = {{.path = "/action",
                                        .op = WebhookFilterOp::Equals,
                                        .value = WebhookScalar(std::string("opened"))}},
                           .context_paths = {"/number", "/nested"}};
  add_rule("filtered", filtered);
  raw().exec(
      "INSERT INTO rules(id,bot,owner,config,revision,enabled) "
      "VALUES('unreadable','ana','o1','{\"name\":1}','rev',1)");

  ASSERT_TRUE(deliver("", "src", R"({"event_id":"a","action":"opened","number":7,"nested":{}})"));
  ASSERT_TRUE(deliver("", "src", R"({"event_id":"b","action":"closed"})"));

  core::sqlite::Connection db = raw();
  core::sqlite::Statement jobs = db.prepare(
      "SELECT rule,sequence,event,status,revision FROM jobs ORDER BY rule,sequence DESC");
  std::vector<std::string> seen;
  while (jobs.step()) {
    const TriggerEvent event = read_trigger_event(jobs.text(2));
    EXPECT_EQ(event.id, -jobs.int64(1)) << "the receipt id, the sequence its negative";
    EXPECT_EQ(jobs.text(3), "queued");
    EXPECT_EQ(jobs.text(4), "rev-" + jobs.text(0));
    std::string context;
    if (event.webhook_context) context = json::to_string(*event.webhook_context);
    seen.push_back(jobs.text(0) + " " + context);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{R"(filtered {"/number":7})", "plain ", "plain "}));
}

TEST_F(JobQueueTest, ADeliveryNoRuleAcceptsIsStillAccepted) {
  EXPECT_TRUE(deliver("lonely"));
  EXPECT_EQ(count("SELECT count(*) FROM direct_receipts"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM jobs"), 0);
}

TEST_F(JobQueueTest, ClaimsTheOldestEventOfAnEnabledRuleAtItsRevision) {
  const std::string r1 = add_rule("r1", webhook_rule());
  const std::string off = add_rule("off", webhook_rule(), false);
  add_job("a", "r1", r1, "queued", 100, 4);
  add_job("b", "r1", r1, "queued", 100, 5);
  add_job("stale", "r1", "older-revision", "queued", 10, 2);
  add_job("disabled", "off", off, "queued", 10, 3);
  add_job("late-queued-old", "r1", r1, "queued", 50, 1);  // queued last, but the oldest event

  std::vector<std::string> order;
  while (std::optional<ClaimedTriggerJob> job = claim_next_trigger_job(store())) {
    order.push_back(job->id);
    EXPECT_EQ(job->rule, "r1");
    EXPECT_EQ(job->revision, r1);
    EXPECT_EQ(job->config, webhook_rule());
    EXPECT_EQ(job_status(job->id), "running");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"late-queued-old", "a", "b"}));
  EXPECT_EQ(job_status("stale"), "queued");
  EXPECT_EQ(job_status("disabled"), "queued");
}

TEST_F(JobQueueTest, AClaimedRowThatDoesNotReadIsFinishedFailedAndTheNextIsClaimed) {
  const std::string r1 = add_rule("r1", webhook_rule());
  add_job("broken", "r1", r1, "queued", 1, 1);
  raw().exec("UPDATE jobs SET event='{\"id\":1}' WHERE id='broken'");
  add_job("too-late", "r1", r1, "queued", 1, 4);
  raw().exec(
      "UPDATE jobs SET event=replace(event,'\"at\":1,','\"at\":4294967296,') "
      "WHERE id='too-late'");
  add_job("good", "r1", r1, "queued", 2, 2);

  std::optional<ClaimedTriggerJob> job = claim_next_trigger_job(store());
  ASSERT_TRUE(job);
  EXPECT_EQ(job->id, "good");
  core::sqlite::Connection db = raw();
  core::sqlite::Statement row = db.prepare("SELECT status,detail FROM jobs WHERE id='broken'");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.text(0), "failed");
  EXPECT_EQ(row.text(1), kUnreadableJobDetail);
  EXPECT_EQ(job_status("too-late"), "failed");

  // A rule configuration that no longer reads fails its jobs the same way.
  raw().exec("UPDATE rules SET config='{}'");
  add_job("orphaned", "r1", r1, "queued", 3, 3);
  EXPECT_FALSE(claim_next_trigger_job(store()));
  EXPECT_EQ(job_status("orphaned"), "failed");
}

TEST_F(JobQueueTest, FinishingConversationsInterruptionAndPruning) {
  const std::string r1 = add_rule("r1", webhook_rule());
  add_job("j1", "r1", r1, "queued", 5, 1);
  const ClaimedTriggerJob job = *claim_next_trigger_job(store());
  set_job_conversation(store(), job.id, "bot:ana:auto-j1");
  interrupt_running_jobs(store());
  set_job_conversation(store(), job.id, "ignored");
  finish_trigger_job(store(), job, TriggerStatus::Succeeded, std::nullopt);

  core::sqlite::Connection db = raw();
  core::sqlite::Statement row = db.prepare("SELECT status,detail,conversation FROM jobs");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.text(0), "interrupted") << "an interrupted job stays interrupted";
  EXPECT_EQ(row.text(1), kJobsInterruptedDetail);
  EXPECT_EQ(row.text(2), "bot:ana:auto-j1");

  // 200 finished jobs newer than j1 and a queued one older than all: finishing one more drops
  // the oldest finished ones only.
  for (int i = 0; i < 200; ++i)
    add_job("f" + std::to_string(i), "r1", r1, "succeeded", 10 + i, 10 + i);
  add_job("waiting", "r1", "gone", "queued", 1, 500);
  add_job("next", "r1", r1, "queued", 300, 501);
  const ClaimedTriggerJob next = *claim_next_trigger_job(store());
  finish_trigger_job(store(), next, TriggerStatus::Failed, "The turn failed.");
  EXPECT_EQ(job_status("next"), "failed");
  EXPECT_EQ(job_status("j1"), "(none)");
  EXPECT_EQ(job_status("f0"), "(none)");
  EXPECT_EQ(job_status("f1"), "succeeded");
  EXPECT_EQ(job_status("waiting"), "queued");
  EXPECT_EQ(count("SELECT count(*) FROM jobs WHERE status NOT IN ('queued','running')"), 200);
}

TEST_F(JobQueueTest, SkippingTouchesQueuedJobsOfTheRuleOnly) {
  add_job("q", "r1", "v", "queued", 1, 1);
  add_job("run", "r1", "v", "running", 1, 2);
  add_job("other", "r2", "v", "queued", 1, 3);
  core::sqlite::Connection db = raw();
  skip_queued_jobs(db, "r1");
  EXPECT_EQ(job_status("q"), "skipped");
  EXPECT_EQ(job_status("run"), "running");
  EXPECT_EQ(job_status("other"), "queued");
}

TEST_F(JobQueueTest, ReceiptsListTheNewestFiftyOfTheSource) {
  raw().exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<60) "
      "INSERT INTO direct_receipts(source,digest,at) SELECT 'src','d'||i,1000+i FROM n");
  raw().exec("INSERT INTO direct_receipts(source,digest,at) VALUES('other','d',1)");
  const std::vector<DirectReceipt> receipts = list_direct_receipts(store(), "src");
  ASSERT_EQ(receipts.size(), 50u);
  EXPECT_EQ(receipts.front(), (DirectReceipt{60, 1060}));
  EXPECT_EQ(receipts.back(), (DirectReceipt{11, 1011}));
}

TEST_F(JobQueueTest, AnAcceptedDeliveryKeepsItsFieldNamesWhichOutliveTheStore) {
  const auto fields = [](TriggerStore& store, std::string_view source) {
    core::sqlite::Connection db = open_trigger_db(store);
    return last_delivery_fields(db, source);
  };
  EXPECT_EQ(fields(store(), "src"), std::nullopt);
  ASSERT_TRUE(deliver("", "src", R"({"event_id":"e1","token":"s3cret","deploy":{"ok":true}})"));
  ASSERT_TRUE(deliver("", "src", R"({"event_id":"e2","deploy":{"status":"hunter2"},"a/b":[7]})"));
  const std::vector<std::string> second = {"/event_id", "/deploy", "/deploy/status", "/a~1b",
                                           "/a~1b/0"};
  EXPECT_EQ(fields(store(), "src"), second) << "the last delivery's paths replace the earlier ones";
  EXPECT_FALSE(deliver("", "src", R"({"event_id":"e1","token":"s3cret","deploy":{"ok":true}})"));
  EXPECT_EQ(fields(store(), "src"), second) << "a repeat is no new delivery";
  EXPECT_EQ(fields(store(), "other"), std::nullopt);
  {
    core::sqlite::Connection db = raw();
    core::sqlite::Statement rows = db.prepare("SELECT fields FROM delivery_fields");
    while (rows.step()) {
      const std::string stored = rows.text(0);
      for (const char* value : {"hunter2", "s3cret", "true", "7"}) {
        EXPECT_EQ(stored.find(value), std::string::npos) << value;
      }
    }
  }

  // Another store on the file, as after a restart, reads them.
  const std::shared_ptr<TriggerStore> restarted = new_trigger_store(root(), nullptr);
  EXPECT_EQ(fields(*restarted, "src"), second);

  // A file of the version before the table opens with the table added and its receipts kept.
  {
    core::sqlite::Connection old = plain();
    old.exec("DROP TABLE delivery_fields");
    old.set_user_version(1);
  }
  const std::shared_ptr<TriggerStore> upgraded = new_trigger_store(root(), nullptr);
  EXPECT_EQ(fields(*upgraded, "src"), std::nullopt);
  EXPECT_EQ(plain().user_version(), kTriggerSchemaVersion);
  EXPECT_EQ(count("SELECT count(*) FROM direct_receipts"), 2);
  ASSERT_TRUE(deliver("e3"));
  EXPECT_EQ(fields(*upgraded, "src"), (std::vector<std::string>{"/event_id"}));
}

TEST_F(JobQueueTest, StoredTimesOutsideThirtyTwoBitsAndUnknownStatusWordsAreStoreFailures) {
  raw().exec("INSERT INTO direct_receipts(source,digest,at) VALUES('src','d',-1)");
  EXPECT_EQ(failure_of([&] { list_direct_receipts(store(), "src"); }), kTriggerStoreUnavailable);
  EXPECT_EQ(failure_of([] { parse_trigger_status("paused"); }), kTriggerStoreUnavailable);
  EXPECT_EQ(parse_trigger_status("skipped"), TriggerStatus::Skipped);
}

}  // namespace
}  // namespace vesk::desktop::bots
