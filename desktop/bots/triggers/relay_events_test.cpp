#include "desktop/bots/triggers/relay_events.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/sqlite/statement.hpp"
#include "desktop/bots/connections/actions.hpp"
#include "desktop/bots/connections/connection_testing.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/triggers/jobs.hpp"
#include "desktop/bots/triggers/rules.hpp"
#include "desktop/bots/triggers/store_testing.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using std::chrono::seconds;

// The relay in memory: one page per source, failures to throw, projections cleared.
struct MemoryRelay : RelayEventSource {
  std::map<std::string, Feed> pages;
  std::optional<std::string> failure;
  bool clearing_fails = false;
  std::vector<std::string> cleared;
  std::vector<std::string> direct_sources;
  int fetches = 0;

  Feed fetch_events(const ActiveTriggerRule& rule, const std::optional<RelayProjection>&) override {
    ++fetches;
    if (failure) throw ipc::AppError::change_refused(*failure);
    return pages[rule.config.source_id];
  }
  void clear_projection(std::string_view, std::string_view, std::string_view, std::string_view rule,
                        std::string_view) override {
    if (clearing_fails) throw ipc::AppError::change_refused("Relay unavailable.");
    cleared.emplace_back(rule);
  }
  bool is_relay_rule(const ActiveTriggerRule& rule) override {
    return std::find(direct_sources.begin(), direct_sources.end(), rule.config.source_id) ==
           direct_sources.end();
  }
};

TriggerEvent webhook_event(int64_t id) {
  return {.id = id, .at = 1000, .event = TriggerEventKind::WebhookReceived};
}

Feed page_of(std::vector<int64_t> ids, int64_t floor = 0) {
  Feed page{.replay_floor = floor, .latest_id = ids.empty() ? floor : ids.back()};
  for (int64_t id : ids) page.events.push_back(webhook_event(id));
  return page;
}

class TriggerRelayPassTest : public ::testing::Test {
 protected:
  TriggerRelayPassTest() {
    std::filesystem::create_directories(root_ / "ana");
    vesk::testing::write_file(root_ / "ana" / "bot.json", "{}");
    owner_ = claim_connections_owner(root_ / "ana");
    clocks_.monotonic = [this] { return now_; };
    clocks_.unix_now = [this] { return unix_now_; };
  }

  core::sqlite::Connection db() { return open_trigger_db(*store_); }

  void add_rule(std::string_view id, TriggerConfig config, int64_t cursor = 0,
                std::string_view owner = {}) {
    db().execute(
        "INSERT INTO rules(id,bot,owner,config,revision,enabled,cursor) "
        "VALUES(?1,'ana',?2,?3,?4,1,?5)",
        id, owner.empty() ? owner_ : std::string(owner), write_trigger_config(config),
        "rev-" + std::string(id), cursor);
  }
  ActiveTriggerRule active(std::string_view id) {
    for (auto& rule : pause_changed_rules(*store_)) {
      if (rule.id == id) return rule;
    }
    ADD_FAILURE() << "rule " << id << " not active";
    return {};
  }
  // Collects the rule once: "" when collected, "not due", or the failure's text.
  std::string collect(std::string_view id) {
    try {
      return collect_connection_events(*store_, relay_, active(id), clocks_) ? "" : "not due";
    } catch (const std::exception& error) {
      return error.what();
    }
  }
  std::optional<std::string> last_error(std::string_view id) {
    const auto rule = active(id);
    std::lock_guard lock(store_->collection_mutex);
    return store_->collection[rule.id + ":" + rule.revision].last_error;
  }
  int64_t count(std::string_view sql) { return db().query_int64(sql); }
  int64_t cursor(std::string_view id) {
    core::sqlite::Connection connection = db();
    core::sqlite::Statement row = connection.prepare("SELECT cursor FROM rules WHERE id=?1");
    row.bind_all(id);
    return row.step() ? row.int64(0) : -1;
  }

  vesk::testing::TempDir home_;
  std::filesystem::path root_ = home_ / "bots";
  std::shared_ptr<TriggerStore> store_ = new_trigger_store(root_, nullptr);
  std::string owner_;
  MemoryRelay relay_;
  RelayClocks clocks_;
  std::chrono::steady_clock::time_point now_{};
  uint32_t unix_now_ = 5000;
};

TEST_F(TriggerRelayPassTest, RefusesAnInvalidFeedAsAWhole) {
  std::vector<int64_t> ids200, ids201;
  for (int64_t i = 11; i <= 210; ++i) ids200.push_back(i);
  ids201 = ids200;
  ids201.push_back(211);
  const struct {
    const char* name;
    Feed page;
    bool valid;
  } cases[] = {
      {"200 events", page_of(ids200), true},
      {"201 events", page_of(ids201), false},
      {"negative replay floor", page_of({11}, -1), false},
      {"an event at the cursor", page_of({10, 11}), false},
      {"two events with one id", page_of({11, 12, 12}), false},
      {"ids going down", page_of({12, 11}), false},
      {"an empty page", page_of({}), true},
  };
  for (const auto& c : cases) {
    db().execute("DELETE FROM rules");
    db().execute("DELETE FROM jobs");
    store_->collection.clear();
    // A rule accepting none of the events, so that its cursor passes every one of them.
    TriggerConfig pulls = testing::webhook_rule("src");
    pulls.events = {TriggerEventKind::PullOpened};
    add_rule("r", pulls, 10);
    relay_.pages["src"] = c.page;
    EXPECT_EQ(collect("r"), c.valid ? "" : kInvalidEventFeed) << c.name;
    EXPECT_EQ(last_error("r"),
              c.valid ? std::nullopt : std::optional<std::string>(kInvalidEventFeed))
        << c.name;
    EXPECT_EQ(cursor("r"), c.valid && !c.page.events.empty() ? c.page.events.back().id : 10)
        << c.name;
  }
}

TEST_F(TriggerRelayPassTest, PausesARuleThatMissedDeliveries) {
  add_rule("r", testing::webhook_rule("src"), 40);
  db().execute(
      "INSERT INTO jobs(id,rule,bot,owner,revision,sequence,event,at,status) "
      "VALUES('old','r','ana',?1,'rev-r',7,'{}',1,'queued')",
      owner_);
  relay_.pages["src"] = page_of({42}, 41);
  EXPECT_EQ(collect("r"), "");
  core::sqlite::Connection connection = db();
  EXPECT_EQ(connection.query_int64("SELECT enabled FROM rules WHERE id='r'"), 0);
  EXPECT_EQ(connection.query_int64("SELECT revision<>'rev-r' FROM rules WHERE id='r'"), 1);
  EXPECT_EQ(cursor("r"), 40);
  core::sqlite::Statement jobs =
      connection.prepare("SELECT status,sequence,detail,at FROM jobs ORDER BY sequence");
  ASSERT_TRUE(jobs.step());
  EXPECT_EQ(jobs.text(0), "skipped");
  EXPECT_EQ(jobs.int64(1), 7);
  ASSERT_TRUE(jobs.step());
  EXPECT_EQ(jobs.text(0), "skipped");
  EXPECT_EQ(jobs.int64(1), 41);
  EXPECT_EQ(jobs.text(2), kMissedDeliveries);
  EXPECT_EQ(jobs.int64(3), 5000);
  EXPECT_FALSE(jobs.step());

  // With the floor at the cursor the rule is collected as usual.
  add_rule("s", testing::webhook_rule("src2"), 40);
  relay_.pages["src2"] = page_of({42}, 40);
  EXPECT_EQ(collect("s"), "");
  EXPECT_EQ(cursor("s"), 42);
}

TEST_F(TriggerRelayPassTest, QueuesMatchingEventsWithinTheQueueLimits) {
  add_rule("other", testing::webhook_rule("elsewhere"));
  core::sqlite::Connection connection = db();
  for (int i = 1; i <= 158; ++i) {
    connection.execute(
        "INSERT INTO jobs(id,rule,bot,owner,revision,sequence,event,at,status) "
        "VALUES(?1,'other','ana',?2,'rev-other',?3,'{}',1,'queued')",
        "j" + std::to_string(i), owner_, i);
  }
  add_rule("r", testing::webhook_rule("src"));
  relay_.pages["src"] = page_of({1, 2, 3, 4, 5});
  EXPECT_EQ(collect("r"), "");
  EXPECT_EQ(count("SELECT count(*) FROM jobs WHERE rule='r' AND status='queued'"), 2);
  EXPECT_EQ(cursor("r"), 2);

  // Events the rule does not accept still move its cursor.
  TriggerConfig pulls = testing::webhook_rule("pulls");
  pulls.events = {TriggerEventKind::PullOpened};
  add_rule("p", pulls);
  relay_.pages["pulls"] = page_of({8, 9});
  EXPECT_EQ(collect("p"), "");
  EXPECT_EQ(count("SELECT count(*) FROM jobs WHERE rule='p'"), 0);
  EXPECT_EQ(cursor("p"), 9);
}

TEST_F(TriggerRelayPassTest, BacksOffAfterFailuresAndKeepsTheirFirst200Characters) {
  add_rule("r", testing::webhook_rule("src"));
  relay_.failure = std::string(300, 'x');
  for (int spacing : {6, 12, 24, 48, 48}) {
    EXPECT_EQ(collect("r"), relay_.failure) << spacing;
    EXPECT_EQ(last_error("r"), std::string(200, 'x'));
    now_ += seconds(spacing - 1);
    EXPECT_EQ(collect("r"), "not due") << spacing;
    now_ += seconds(1);
  }
  relay_.failure.reset();
  EXPECT_EQ(collect("r"), "");
  EXPECT_EQ(last_error("r"), std::nullopt);
  now_ += seconds(2);
  EXPECT_EQ(collect("r"), "not due");
  now_ += seconds(1);
  EXPECT_EQ(collect("r"), "");
}

TEST_F(TriggerRelayPassTest, PausesTheRulesOfAnotherIncarnationThatSelectPayloadFields) {
  TriggerConfig fields = testing::webhook_rule("src");
  fields.webhook_payload = WebhookPayloadConfig{.filters = {}, .context_paths = {"/a"}};
  add_rule("fields", fields);
  add_rule("plain", testing::webhook_rule("src2"));
  add_rule("direct", testing::webhook_rule("direct-src"));
  relay_.direct_sources = {"direct-src"};
  std::filesystem::remove_all(root_ / "ana");

  EXPECT_FALSE(run_relay_pass(*store_, relay_, clocks_));
  EXPECT_EQ(count("SELECT enabled FROM rules WHERE id='fields'"), 0);
  EXPECT_EQ(count("SELECT enabled FROM rules WHERE id='plain'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM projection_cleanup WHERE rule='fields' AND "
                  "revision='rev-fields' AND source='src'"),
            1);
  EXPECT_EQ(relay_.fetches, 0);

  // Back in place, the plain rule is collected and the direct one never.
  std::filesystem::create_directories(root_ / "ana");
  vesk::testing::write_file(root_ / "ana" / "bot.json", "{}");
  vesk::testing::write_file(root_ / "ana" / kConnectionsOwnerFile, owner_);
  EXPECT_TRUE(run_relay_pass(*store_, relay_, clocks_));
  EXPECT_EQ(relay_.fetches, 1);
}

TEST_F(TriggerRelayPassTest, RetriesAFailedProjectionCleanUpAfter30Seconds) {
  insert_projection_cleanup(*std::make_unique<core::sqlite::Connection>(db()), "ana", owner_, "src",
                            "r", "v");
  relay_.clearing_fails = true;
  retry_projection_cleanup(*store_, relay_, clocks_);
  EXPECT_EQ(count("SELECT retry_at FROM projection_cleanup"), 5030);
  relay_.clearing_fails = false;
  unix_now_ = 5029;
  retry_projection_cleanup(*store_, relay_, clocks_);
  EXPECT_TRUE(relay_.cleared.empty());
  {
    // Not while a rule request holds the request lock.
    std::lock_guard request(store_->projection_lock);
    unix_now_ = 5030;
    retry_projection_cleanup(*store_, relay_, clocks_);
    EXPECT_TRUE(relay_.cleared.empty());
  }
  retry_projection_cleanup(*store_, relay_, clocks_);
  EXPECT_EQ(relay_.cleared, std::vector<std::string>{"r"});
  EXPECT_EQ(count("SELECT count(*) FROM projection_cleanup"), 0);
}

TEST_F(TriggerRelayPassTest, TheLoopCollectsAtOnceAndStopsWhenDropped) {
  add_rule("r", testing::webhook_rule("src"));
  relay_.pages["src"] = page_of({3});
  auto relay = std::make_shared<MemoryRelay>(relay_);
  {
    TriggerRelayLoop loop(store_, relay, clocks_);
    EXPECT_TRUE(vesk::testing::eventually([&] { return loop.passes() >= 1; }));
  }
  EXPECT_EQ(count("SELECT count(*) FROM jobs WHERE rule='r' AND status='queued'"), 1);
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

// Collection through the relay client against the fake relay.
class RelayCollectionTest : public ConnectionsFixture {
 protected:
  void SetUp() override {
    id_ = bot_connections_action(*store_, actor_,
                                 connection_action::Create{relay_.origin(), relay_.admin_key(),
                                                           ConnectionKind::Generic, ""})
              .connections.at(0)
              .id;
    bot_connections_action(*store_, actor_, connection_action::Test{id_});
    bot_connections_action(*store_, actor_, connection_action::SetEnabled{id_, true});
    open_trigger_db(*triggers_)
        .execute(
            "INSERT INTO rules(id,bot,owner,config,revision,enabled) "
            "VALUES('r','alpha',?1,?2,'v',1)",
            actor_.incarnation, write_trigger_config(testing::webhook_rule(id_)));
  }
  void serve(const std::vector<int64_t>& ids, int64_t floor) {
    core::json::Array list;
    for (int64_t id : ids) list.push_back(core::json::to_value(webhook_event(id)));
    core::json::Object state;
    state.set("events", core::json::Value(list));
    state.set("replayFloor", core::json::Value(floor));
    state.set("latestId", core::json::Value(ids.empty() ? floor : ids.back()));
    relay_.set_hook(id_, state);
  }
  int64_t queued() {
    return open_trigger_db(*triggers_)
        .query_int64("SELECT count(*) FROM jobs WHERE rule='r' AND status='queued'");
  }

  vesk::testing::FakeRelay relay_;
  ConnectionActor actor_{"alpha", make_bot("alpha"), {}, {}};
  std::string id_;
  std::shared_ptr<TriggerStore> triggers_ = new_trigger_store(root_, store_);
  ConnectionsRelaySource source_{triggers_};
  std::chrono::steady_clock::time_point now_{};
  RelayClocks clocks_{.monotonic = [this] { return now_; }, .unix_now = trigger_unix_now};
};

TEST_F(RelayCollectionTest, CollectsTheFeedAndRecordsTheRelaysFailures) {
  serve({1, 2}, 0);
  EXPECT_TRUE(run_relay_pass(*triggers_, source_, clocks_));
  EXPECT_EQ(queued(), 2);
  EXPECT_EQ(relay_.log().as_array().back().as_object().find("path")->as_string(),
            "/v1/hooks/" + id_ + "/events?after=0");

  relay_.fault("/v1/hooks/" + id_ + "/events", 500);
  now_ += std::chrono::seconds(3);
  EXPECT_FALSE(run_relay_pass(*triggers_, source_, clocks_));
  {
    std::lock_guard lock(triggers_->collection_mutex);
    EXPECT_EQ(triggers_->collection["r:v"].last_error,
              "The relay returned an unexpected response.");
  }
  relay_.clear_faults();
  serve({1, 2, 3}, 0);
  now_ += std::chrono::seconds(6);
  EXPECT_TRUE(run_relay_pass(*triggers_, source_, clocks_));
  EXPECT_EQ(queued(), 3);
  EXPECT_EQ(relay_.log().as_array().back().as_object().find("path")->as_string(),
            "/v1/hooks/" + id_ + "/events?after=2");
}

}  // namespace
}  // namespace vesk::desktop::bots
