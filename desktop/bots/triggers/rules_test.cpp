// The rule requests on a real trigger store and connections file: saving, the rule limit,
// enabling against the source's state, removing, the listing and what it leaves out, the
// configuration checks, and refusals that write nothing.
#include "desktop/bots/triggers/rules.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/secrets/sealer.hpp"
#include "desktop/bots/connections/actions.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/registry/creation.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/triggers/commands.hpp"
#include "desktop/bots/triggers/jobs.hpp"
#include "desktop/bots/triggers/store_testing.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/fake_relay.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testing::webhook_rule;

std::string failure_of(const std::function<void()>& body) {
  return vesk::testing::failure_text<ipc::AppError>(body);
}

std::shared_ptr<BotConnections> connections_of(const fs::path& home) {
  core::secrets::Sealer::Key key{};
  key.fill(5);
  return std::make_shared<BotConnections>(bot_connections_path(home),
                                          std::make_shared<const core::secrets::Sealer>(key));
}

Connection connection(std::string bot, std::string owner, std::string id, ConnectionKind kind,
                      bool direct, bool enabled, bool tested) {
  Connection c;
  c.bot = std::move(bot);
  c.incarnation = std::move(owner);
  c.token = std::string(64, 't');
  c.view.id = id;
  c.view.kind = kind;
  c.view.enabled = enabled;
  c.view.tested = tested;
  if (direct) {
    c.view.url = "http://127.0.0.1:47180/hooks/" + id;
    c.view.local_url = c.view.url;
    c.view.signing_version = 2;
  } else {
    c.view.relay = "http://127.0.0.1:9";
    c.view.url = "http://127.0.0.1:9/in/" + id;
    if (kind == ConnectionKind::GithubEvents) c.view.repo = "acme/app";
  }
  return c;
}

TriggerConfig pull_rule(std::string source) {
  return TriggerConfig{.name = "Reviews",
                       .source_id = std::move(source),
                       .events = {TriggerEventKind::PullOpened},
                       .instructions = "Review it."};
}

class TriggerRulesTest : public ::testing::Test {
 protected:
  TriggerRulesTest()
      : connections_(connections_of(home_.path())),
        store_(new_trigger_store(home_ / "bots", connections_)) {
    fs::create_directories(bot_folder());
    vesk::testing::write_file(bot_folder() / "bot.json", json::to_string(default_bot_settings()));
    vesk::testing::write_file(bot_folder() / "INSTRUCTIONS.md", "Help.");
  }

  fs::path bot_folder() const { return home_ / "bots" / "ana"; }
  TriggerStore& store() { return *store_; }
  fs::path db_file() const { return home_ / "bots" / kTriggerDbName; }
  int64_t count(std::string_view sql) {
    { core::sqlite::Connection made = open_trigger_db(store()); }
    return core::sqlite::Connection::open(db_file()).query_int64(sql);
  }
  core::sqlite::Connection raw() {
    { core::sqlite::Connection made = open_trigger_db(store()); }
    return core::sqlite::Connection::open(db_file());
  }

  // The owner marker, made when missing, and the bot's connections of that owner.
  std::string with_connections() {
    const std::string owner = claim_connections_owner(bot_folder());
    std::vector<Connection> all = {
        connection("ana", owner, "direct", ConnectionKind::Generic, true, true, true),
        connection("ana", owner, "untested", ConnectionKind::Generic, true, true, false),
        connection("ana", owner, "relay", ConnectionKind::Generic, false, true, true),
        connection("ana", owner, "events", ConnectionKind::GithubEvents, false, true, true),
        connection("ana", "earlier", "old", ConnectionKind::Generic, true, true, true),
    };
    const auto lock = connections_->lock_file();
    save_bot_connections(*connections_, all);
    return owner;
  }

  BotTriggerView request(const TriggerRequest& request) {
    return apply_trigger_request(store(), "ana", request);
  }
  BotTriggerView save(const TriggerConfig& config, std::optional<std::string> id = std::nullopt) {
    return request(trigger_request::Save{.id = std::move(id), .config = config});
  }
  BotTriggerView enable(const std::string& id, bool enabled) {
    return request(trigger_request::Enable{.id = id, .enabled = enabled});
  }
  std::string revision_of(const std::string& id) {
    core::sqlite::Connection db = raw();
    core::sqlite::Statement row = db.prepare("SELECT revision FROM rules WHERE id=?1");
    row.bind_all(id);
    return row.step() ? row.text(0) : "(none)";
  }

  vesk::testing::TempDir home_;
  std::shared_ptr<BotConnections> connections_;
  std::shared_ptr<TriggerStore> store_;
};

TEST_F(TriggerRulesTest, AListingWithoutMarkerIsEmptyAndCreatesNothing) {
  // Without an owner the connections file is not read: even a broken one lists as empty.
  vesk::testing::write_file(connections_->path(), "not json");
  const BotTriggerView view = request(trigger_request::List{});
  EXPECT_TRUE(view.triggers.empty());
  EXPECT_TRUE(view.sources.empty());
  EXPECT_TRUE(view.runs.empty());
  EXPECT_EQ(write_bot_trigger_view(view).find("projectionCleanupPending"), std::string::npos);
  EXPECT_FALSE(fs::exists(db_file()));
  EXPECT_FALSE(fs::exists(bot_folder() / kConnectionsOwnerFile));

  EXPECT_EQ(failure_of([&] { enable("x", true); }), kTriggerGone);
  EXPECT_EQ(failure_of([&] { request(trigger_request::Remove{.id = "x"}); }), kTriggerGone);
  EXPECT_EQ(failure_of([&] { apply_trigger_request(store(), "nobody", trigger_request::List{}); }),
            failure_of([&] { existing_bot_folder(store().root(), "nobody"); }));
}

TEST_F(TriggerRulesTest, SavedRulesAreListedDisabledInCreationOrderWithTheirSources) {
  with_connections();
  save(webhook_rule("direct", "First"));
  const BotTriggerView view = save(pull_rule("events"));
  ASSERT_EQ(view.triggers.size(), 2u);
  EXPECT_EQ(view.triggers[0].config, webhook_rule("direct", "First"));
  EXPECT_FALSE(view.triggers[0].enabled);
  EXPECT_EQ(view.triggers[0].id.size(), 32u);
  EXPECT_EQ(view.triggers[1].config, pull_rule("events"));
  std::vector<std::string> sources;
  for (const TriggerSource& source : view.sources) {
    sources.push_back(source.id + (source.active ? " active" : ""));
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"direct active", "untested", "relay active",
                                               "events active"}))
      << "an earlier incarnation's connection is not offered";

  // Saving again keeps the place, gives a new revision and stays disabled.
  const std::string id = view.triggers[0].id;
  const std::string before = revision_of(id);
  const BotTriggerView again = save(webhook_rule("direct", "Renamed"), id);
  EXPECT_EQ(again.triggers[0].config.name, "Renamed");
  EXPECT_NE(revision_of(id), before);
}

TEST_F(TriggerRulesTest, ADirectWebhookSourceListsTheFieldsOfItsLastDelivery) {
  const std::string owner = with_connections();
  const std::string body = R"({"event_id":"e1","deploy":{"status":"failed"}})";
  const json::Value payload = json::parse(body);
  ASSERT_TRUE(enqueue_direct_delivery(store(), "direct", "ana", owner,
                                      *direct_delivery_digests(body, "1", payload), payload,
                                      DeliveryPolicy()));
  const BotTriggerView view = request(trigger_request::List{});
  ASSERT_EQ(view.sources.size(), 4u);
  EXPECT_EQ(view.sources[0].last_delivery_fields,
            (std::vector<std::string>{"/event_id", "/deploy", "/deploy/status"}));
  EXPECT_EQ(view.sources[1].last_delivery_fields, std::nullopt) << "no delivery yet";
  const std::string written = write_bot_trigger_view(view);
  EXPECT_NE(written.find(R"("lastDeliveryFields":["/event_id","/deploy","/deploy/status"])"),
            std::string::npos);
  EXPECT_EQ(written.find("failed"), std::string::npos);
}

TEST_F(TriggerRulesTest, TheTwentyFifthRuleIsRefusedUntilOneIsRemoved) {
  with_connections();
  for (int i = 0; i < 24; ++i) save(webhook_rule("direct", "Rule " + std::to_string(i)));
  EXPECT_EQ(failure_of([&] { save(webhook_rule("direct")); }), kTooManyTriggers);
  EXPECT_EQ(count("SELECT count(*) FROM rules"), 24);

  const std::string first = request(trigger_request::List{}).triggers.front().id;
  request(trigger_request::Remove{.id = first});
  EXPECT_EQ(failure_of([&] { request(trigger_request::Remove{.id = first}); }), kTriggerGone);
  EXPECT_EQ(save(webhook_rule("direct")).triggers.size(), 24u);
}

TEST_F(TriggerRulesTest, EnablingFollowsTheSourceAndEndsQueuedJobs) {
  with_connections();
  const std::string id = save(webhook_rule("direct")).triggers[0].id;
  const std::string untested = save(webhook_rule("untested")).triggers[1].id;

  EXPECT_EQ(failure_of([&] { enable(untested, true); }), kSourceNotActive);
  EXPECT_TRUE(enable(id, true).triggers[0].enabled);
  const std::string enabled_revision = revision_of(id);
  EXPECT_TRUE(enable(id, true).triggers[0].enabled);
  EXPECT_EQ(revision_of(id), enabled_revision) << "no change, no new revision";

  // A delivery queues a job; saving the rule again skips it and disables the rule.
  const std::string body = R"({"event_id":"e1"})";
  const json::Value payload = json::parse(body);
  ASSERT_TRUE(enqueue_direct_delivery(
      store(), "direct", "ana", *read_connections_owner(bot_folder()),
      *direct_delivery_digests(body, "1", payload), payload, DeliveryPolicy()));
  const BotTriggerView saved = save(webhook_rule("direct", "Changed"), id);
  EXPECT_FALSE(saved.triggers[0].enabled);
  ASSERT_EQ(saved.runs.size(), 1u);
  EXPECT_EQ(saved.runs[0].status, TriggerStatus::Skipped);
  EXPECT_EQ(saved.runs[0].detail, kJobsSkippedDetail);
  EXPECT_EQ(saved.runs[0].trigger_id, id);
  EXPECT_EQ(saved.runs[0].event, TriggerEventKind::WebhookReceived);

  const std::string disabled_revision = revision_of(id);
  EXPECT_FALSE(enable(id, false).triggers[0].enabled);
  EXPECT_EQ(revision_of(id), disabled_revision);
}

TEST_F(TriggerRulesTest, RefusedRequestsWriteNothing) {
  const std::string owner = with_connections();
  const std::string id = save(webhook_rule("direct")).triggers[0].id;
  const std::string revision = revision_of(id);
  TriggerConfig skilled = webhook_rule("direct");
  skilled.instructions = "Use skill://lint here.";
  TriggerConfig bad_payload = webhook_rule("direct");
  bad_payload.webhook_payload = WebhookPayloadConfig{};

  struct Case {
    const char* name;
    std::function<void()> request;
    std::string message;
  };
  const Case cases[] = {
      {"unknown source", [&] { save(webhook_rule("nowhere")); }, kTriggerGone},
      {"another incarnation's source", [&] { save(webhook_rule("old")); }, kTriggerGone},
      {"invalid name", [&] { save(webhook_rule("direct", " lead")); }, kInvalidTriggerConfig},
      {"a skill the bot lacks", [&] { save(skilled); },
       "Every referenced skill must be enabled on this bot."},
      {"a payload without filters or paths", [&] { save(bad_payload); },
       "Check the webhook field paths, filter values and field limits."},
      {"a change of an unknown rule", [&] { save(webhook_rule("direct"), "f00"); }, kTriggerGone},
      {"another owner's rule",
       [&] {
         apply_trigger_request(store(), "ana",
                               trigger_request::Enable{.id = "theirs", .enabled = true});
       },
       kTriggerGone},
  };
  raw().execute(
      "INSERT INTO rules(id,bot,owner,config,revision) VALUES('theirs','ana','earlier',?1,'v')",
      write_trigger_config(webhook_rule("old")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of(c.request), c.message);
    EXPECT_EQ(count("SELECT count(*) FROM rules"), 2);
    EXPECT_EQ(revision_of(id), revision);
    EXPECT_EQ(revision_of("theirs"), "v");
  }
  EXPECT_EQ(request(trigger_request::List{}).triggers.size(), 1u) << owner;
}

TEST_F(TriggerRulesTest, TheListingLeavesOutRowsThatDoNotRead) {
  const std::string owner = with_connections();
  const std::string id = save(webhook_rule("direct")).triggers[0].id;
  core::sqlite::Connection db = raw();
  db.execute(
      "INSERT INTO rules(id,bot,owner,config,revision) VALUES('broken','ana',?1,'{\"x\":1}','v')",
      owner);
  const TriggerEvent event{.id = 1, .at = 10, .event = TriggerEventKind::WebhookReceived};
  for (const char* status : {"paused", "succeeded"}) {
    db.execute(
        "INSERT INTO jobs(id,rule,bot,owner,revision,sequence,event,at,status) "
        "VALUES(?1,?2,'ana',?3,'v',?4,?5,10,?6)",
        std::string("job-") + status, id, owner, std::string(status).size(),
        serialize_trigger_event(event), status);
  }
  db.execute(
      "INSERT INTO jobs(id,rule,bot,owner,revision,sequence,event,at,status) "
      "VALUES('job-unreadable',?1,'ana',?2,'v',99,'{}',11,'queued')",
      id, owner);
  db.execute(
      "INSERT INTO projection_cleanup(bot,owner,source,rule,revision) "
      "VALUES('ana',?1,'relay','r','v')",
      owner);
  const BotTriggerView view = request(trigger_request::List{});
  ASSERT_EQ(view.triggers.size(), 1u);
  EXPECT_EQ(view.triggers[0].id, id);
  ASSERT_EQ(view.runs.size(), 1u);
  EXPECT_EQ(view.runs[0].id, "job-succeeded");
  EXPECT_EQ(view.runs[0].at, 10u);
  EXPECT_EQ(view.projection_cleanup_pending, true);

  {
    std::lock_guard lock(store().collection_mutex);
    store().collection[id + ":" + revision_of(id)].last_error = "The relay is down.";
  }
  EXPECT_EQ(request(trigger_request::List{}).triggers[0].last_error, "The relay is down.");

  db.exec("UPDATE jobs SET at=-5 WHERE id='job-succeeded'");
  EXPECT_EQ(failure_of([&] { request(trigger_request::List{}); }), kTriggerStoreUnavailable);
}

TEST(TriggerConfigChecks, EverySourceKindAndLimit) {
  const TriggerSource generic{.id = "g", .kind = ConnectionKind::Generic};
  const TriggerSource events{.id = "e", .kind = ConnectionKind::GithubEvents};
  const TriggerSource ci{.id = "c", .kind = ConnectionKind::Github};
  const auto with = [](TriggerConfig config, auto change) {
    change(config);
    return config;
  };
  const TriggerConfig hook = webhook_rule("g");
  const TriggerConfig pulls = pull_rule("e");
  const std::string ok;
  struct Case {
    const char* name;
    TriggerConfig config;
    const TriggerSource& source;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"webhook event on a generic source", hook, generic, ok},
      {"webhook event on an events source",
       with(pulls, [](auto& c) { c.events = {TriggerEventKind::WebhookReceived}; }), events,
       kInvalidTriggerConfig},
      {"webhook event twice",
       with(hook,
            [](auto& c) {
              c.events = {TriggerEventKind::WebhookReceived, TriggerEventKind::WebhookReceived};
            }),
       generic, kInvalidTriggerConfig},
      {"webhook event twice on an events source",
       with(pulls,
            [](auto& c) {
              c.events = {TriggerEventKind::WebhookReceived, TriggerEventKind::WebhookReceived};
            }),
       events, kInvalidTriggerConfig},
      {"pull events twice",
       with(pulls,
            [](auto& c) {
              c.events = {TriggerEventKind::PullOpened, TriggerEventKind::PullOpened};
            }),
       events, kInvalidTriggerConfig},
      {"pull event on a generic source",
       with(hook, [](auto& c) { c.events = {TriggerEventKind::PullOpened}; }), generic,
       kInvalidTriggerConfig},
      {"no events", with(pulls, [](auto& c) { c.events.clear(); }), events, kInvalidTriggerConfig},
      {"a CI webhook source", with(pulls, [](auto& c) { c.source_id = "c"; }), ci,
       kInvalidTriggerConfig},
      {"another source's id", pulls, generic, kInvalidTriggerConfig},
      {"label with a workflow failure",
       with(pulls,
            [](auto& c) {
              c.events = {TriggerEventKind::PullOpened, TriggerEventKind::WorkflowFailed};
              c.label = "x";
            }),
       events, kInvalidTriggerConfig},
      {"label on pull events", with(pulls, [](auto& c) { c.label = "needs-review"; }), events, ok},
      {"publishing from webhooks", with(hook, [](auto& c) { c.allow_publish = true; }), generic,
       kInvalidTriggerConfig},
      {"check profile of 65 bytes",
       with(pulls, [](auto& c) { c.check_profile = std::string(65, 'p'); }), events,
       kInvalidTriggerConfig},
      {"instructions of 8192 bytes",
       with(pulls, [](auto& c) { c.instructions = std::string(8192, 'i'); }), events, ok},
      {"instructions of 8193 bytes",
       with(pulls, [](auto& c) { c.instructions = std::string(8193, 'i'); }), events,
       kInvalidTriggerConfig},
      {"instructions with NUL",
       with(pulls, [](auto& c) { c.instructions = std::string("a\0b", 3); }), events,
       kInvalidTriggerConfig},
      {"blank instructions with a skill",
       with(pulls,
            [](auto& c) {
              c.instructions = "   ";
              c.skill = "lint";
            }),
       events, ok},
      {"blank instructions without a skill", with(pulls, [](auto& c) { c.instructions = "   "; }),
       events, kInvalidTriggerConfig},
      {"instructions of Unicode white space only",
       with(pulls, [](auto& c) { c.instructions = "\u00a0\u3000\u2028"; }), events,
       kInvalidTriggerConfig},
      {"empty name", with(pulls, [](auto& c) { c.name = ""; }), events, kInvalidTriggerConfig},
      {"name with a leading space", with(pulls, [](auto& c) { c.name = " a"; }), events,
       kInvalidTriggerConfig},
      {"name of 64 bytes", with(pulls, [](auto& c) { c.name = std::string(64, 'n'); }), events, ok},
      {"name of 65 bytes", with(pulls, [](auto& c) { c.name = std::string(65, 'n'); }), events,
       kInvalidTriggerConfig},
      {"name with a control character", with(pulls, [](auto& c) { c.name = "a\u0085b"; }), events,
       kInvalidTriggerConfig},
      {"name with a bidirectional control", with(pulls, [](auto& c) { c.name = "a\u202eb"; }),
       events, kInvalidTriggerConfig},
      {"branch on pull events", with(pulls, [](auto& c) { c.target_branch = "main"; }), events, ok},
      {"branch of 201 bytes", with(pulls, [](auto& c) { c.target_branch = std::string(201, 'b'); }),
       events, kInvalidTriggerConfig},
      {"branch on a generic source", with(hook, [](auto& c) { c.target_branch = "main"; }), generic,
       kInvalidTriggerConfig},
      {"payload on an events source",
       with(pulls,
            [](auto& c) { c.webhook_payload = WebhookPayloadConfig{.context_paths = {"/a"}}; }),
       events, kInvalidTriggerConfig},
      {"payload on a generic source",
       with(hook,
            [](auto& c) { c.webhook_payload = WebhookPayloadConfig{.context_paths = {"/a"}}; }),
       generic, ok},
      {"five skills",
       with(pulls,
            [](auto& c) { c.instructions = "skill://a skill://b skill://c skill://d skill://e"; }),
       events, "Use up to four valid skill:// names in trigger instructions."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of([&] { validate_trigger_config(c.config, c.source); }),
              c.refusal.empty() ? "(no failure)" : c.refusal)
        << c.name;
  }
}

TEST_F(TriggerRulesTest, OnlyRulesOfRelayConnectionsArePolled) {
  const std::string owner = with_connections();
  EXPECT_TRUE(rule_polls_relay(store(), "ana", owner, webhook_rule("relay")));
  EXPECT_TRUE(rule_polls_relay(store(), "ana", owner, pull_rule("events")));
  EXPECT_FALSE(rule_polls_relay(store(), "ana", owner, webhook_rule("direct")));
  EXPECT_FALSE(rule_polls_relay(store(), "ana", owner, webhook_rule("gone")));
  EXPECT_FALSE(rule_polls_relay(store(), "ana", "earlier", webhook_rule("relay")));
}

TEST_F(TriggerRulesTest, RelayRulesStartAtTheFeedHeadAndGuardTheirProjections) {
  vesk::testing::FakeRelay relay;
  const ConnectionActor actor{.bot = "ana", .incarnation = claim_connections_owner(bot_folder())};
  const std::string source =
      bot_connections_action(
          *connections_, actor,
          connection_action::Create{relay.origin(), relay.admin_key(), ConnectionKind::Generic, ""})
          .connections.at(0)
          .id;
  bot_connections_action(*connections_, actor, connection_action::Test{source});
  bot_connections_action(*connections_, actor, connection_action::SetEnabled{source, true});
  core::json::Object head;
  head.set("latestId", core::json::Value(42));
  relay.set_hook(source, head);
  const auto cursor_of = [&](const std::string& id) {
    core::sqlite::Connection db = raw();
    core::sqlite::Statement row = db.prepare("SELECT cursor FROM rules WHERE id=?1");
    row.bind_all(id);
    return row.step() ? row.int64(0) : -1;
  };

  const std::string plain = save(webhook_rule(source, "Plain")).triggers[0].id;
  TriggerConfig selective = webhook_rule(source, "Selective");
  selective.webhook_payload = WebhookPayloadConfig{.context_paths = {"/action"}};
  const std::string payload = save(selective).triggers[1].id;

  // With 256 clean-ups pending the payload rule waits, and the relay hears nothing of it.
  raw().exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<256) "
      "INSERT INTO projection_cleanup(bot,owner,source,rule,revision) "
      "SELECT 'bob','o','s','r'||i,'v' FROM n");
  const size_t calls = relay.calls();
  EXPECT_EQ(failure_of([&] { enable(payload, true); }), kProjectionCleanupPending);
  EXPECT_EQ(relay.calls(), calls);
  EXPECT_TRUE(enable(plain, true).triggers[0].enabled);
  EXPECT_EQ(cursor_of(plain), 42) << "only later events are collected";
  raw().exec("DELETE FROM projection_cleanup WHERE bot='bob'");

  head.set("latestId", core::json::Value(50));
  relay.set_hook(source, head);
  const BotTriggerView enabled = enable(payload, true);
  EXPECT_TRUE(enabled.triggers[1].enabled);
  EXPECT_FALSE(enabled.projection_cleanup_pending) << "the guard row went with the commit";
  EXPECT_EQ(cursor_of(payload), 50);
  const json::Value hooks = relay.hooks();
  const json::Value* projection = hooks.as_object().find(source)->as_object().find("projection");
  ASSERT_NE(projection->as_object().find(payload), nullptr);
  EXPECT_EQ(projection->as_object().find(payload)->as_object().find("revision")->as_string(),
            revision_of(payload));

  const std::string enabled_revision = revision_of(payload);
  EXPECT_EQ(enable(payload, false).projection_cleanup_pending, true);
  EXPECT_EQ(
      count("SELECT count(*) FROM projection_cleanup WHERE revision='" + enabled_revision + "'"), 1)
      << "the projection of the revision that was enabled is queued for removal";
  request(trigger_request::Remove{.id = payload});
  EXPECT_EQ(count("SELECT count(*) FROM projection_cleanup"), 1) << "a disabled rule adds none";
}

TEST_F(TriggerRulesTest, TheCommandServesTheMainWindowAfterReadingItsArguments) {
  with_connections();
  ipc::CommandTable table;
  register_trigger_commands(table);
  ipc::testing::CommandHarness harness(std::move(table));
  harness.manage(store_);
  const auto call = [&](const std::string& request, const std::string& window) {
    ipc::CallContext context;
    context.window = window;
    return harness.call("bots_triggers", R"({"botId":"ana","request":)" + request + "}", context);
  };
  const std::string refusal =
      R"({"kind":"changeRefused","message":"Open the bot in Vesk to manage its triggers."})";

  ipc::Reply reply = call(R"({"action":"list"})", "preview");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(json::to_string(reply.value), refusal);
  EXPECT_FALSE(fs::exists(db_file())) << "nothing read";

  reply = call(R"({"action":"pause"})", "preview");
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(json::to_string(reply.value), refusal) << "the reader's message comes first";

  reply = call(R"({"action":"save","config":)" + write_trigger_config(webhook_rule("direct")) + "}",
               "main");
  ASSERT_TRUE(reply.ok) << json::to_string(reply.value);
  EXPECT_EQ(json::from_value<BotTriggerView>(reply.value).triggers.size(), 1u);
  reply = call(R"({"action":"remove","id":"none"})", "main");
  EXPECT_EQ(
      json::to_string(reply.value),
      R"({"kind":"changeRefused","message":"This trigger or connection is no longer available."})");
}

}  // namespace
}  // namespace vesk::desktop::bots
