#include "desktop/bots/connections/relay_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/bots/connections/actions.hpp"
#include "desktop/bots/connections/connection_testing.hpp"
#include "desktop/bots/connections/relay_client.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
namespace ca = connection_action;
using testing::failure_text;

TriggerEvent webhook(int64_t id) {
  TriggerEvent e;
  e.id = id;
  e.at = 1700000000;
  e.event = TriggerEventKind::WebhookReceived;
  return e;
}

TriggerEvent pull(int64_t id) {
  TriggerEvent e = webhook(id);
  e.event = TriggerEventKind::PullOpened;
  e.repository_id = 42;
  e.repository = "Owner/Repo";
  e.pull_request = 7;
  e.head_sha = std::string(40, 'a');
  return e;
}

TEST(RelayEventTest, CleanTextAndEventMetadata) {
  for (const auto& [text, clean] :
       std::vector<std::pair<std::string, bool>>{{"bug", true},
                                                 {"", false},
                                                 {"bug ", false},
                                                 {" bug", false},
                                                 {"b\tug", false},
                                                 {"b\x7fug", false},
                                                 {"b\xc2\x85ug", false},
                                                 {"caf\xc3\xa9", true},
                                                 {std::string(120, 'l'), true},
                                                 {std::string(121, 'l'), false}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_clean_text(text, 120), clean);
  }

  struct Row {
    std::string name;
    TriggerEvent event;
    bool accepted;
  };
  std::vector<Row> rows = {{"webhook", webhook(1), true}, {"pull", pull(1), true}};
  const auto with = [](TriggerEvent e, auto change) {
    change(e);
    return e;
  };
  rows.push_back({"id 0", with(webhook(1), [](TriggerEvent& e) { e.id = 0; }), false});
  rows.push_back({"at 0", with(webhook(1), [](TriggerEvent& e) { e.at = 0; }), false});
  rows.push_back(
      {"32 labels", with(pull(1), [](TriggerEvent& e) { e.labels.assign(32, "l"); }), true});
  rows.push_back(
      {"33 labels", with(pull(1), [](TriggerEvent& e) { e.labels.assign(33, "l"); }), false});
  rows.push_back({"label with a trailing space",
                  with(pull(1), [](TriggerEvent& e) { e.labels = {"bug "}; }), false});
  rows.push_back({"head of 39",
                  with(pull(1), [](TriggerEvent& e) { e.head_sha = std::string(39, 'a'); }),
                  false});
  rows.push_back({"head of 64",
                  with(pull(1), [](TriggerEvent& e) { e.head_sha = std::string(64, 'A'); }), true});
  rows.push_back({"head not hex",
                  with(pull(1), [](TriggerEvent& e) { e.head_sha = std::string(40, 'g'); }),
                  false});
  rows.push_back({"pull without repository id",
                  with(pull(1), [](TriggerEvent& e) { e.repository_id.reset(); }), false});
  rows.push_back({"pull with context",
                  with(pull(1), [](TriggerEvent& e) { e.webhook_context = WebhookContext{}; }),
                  false});
  rows.push_back(
      {"workflow without run",
       with(webhook(1), [](TriggerEvent& e) { e.event = TriggerEventKind::WorkflowFailed; }),
       false});
  rows.push_back({"webhook with a branch",
                  with(webhook(1), [](TriggerEvent& e) { e.branch = "main"; }), false});
  rows.push_back(
      {"webhook marked draft", with(webhook(1), [](TriggerEvent& e) { e.draft = true; }), false});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string failure =
        failure_text<ConnectionError>([&] { validate_relay_event(row.event); });
    EXPECT_EQ(failure, row.accepted ? "(no failure)" : std::string(kInvalidEventMetadata));
  }
}

class RelayEventsTest : public ConnectionsFixture {
 protected:
  testing::FakeRelay relay_;
  ConnectionActor actor_{"alpha", make_bot("alpha"), {}, {}};
  std::string id_;

  void SetUp() override {
    id_ = bot_connections_action(
              *store_, actor_,
              ca::Create{relay_.origin(), relay_.admin_key(), ConnectionKind::Generic, ""})
              .connections.at(0)
              .id;
  }
  void activate() {
    bot_connections_action(*store_, actor_, ca::Test{id_});
    bot_connections_action(*store_, actor_, ca::SetEnabled{id_, true});
  }
  void serve(const std::vector<TriggerEvent>& events, int64_t floor, int64_t latest) {
    json::Object state;
    json::Array list;
    for (const TriggerEvent& e : events) list.push_back(json::to_value(e));
    state.set("events", json::Value(list));
    state.set("replayFloor", json::Value(floor));
    state.set("latestId", json::Value(latest));
    relay_.set_hook(id_, state);
  }
  Feed fetch(int64_t cursor, std::optional<RelayProjection> projection = std::nullopt) {
    return fetch_relay_events(*store_, actor_.bot, actor_.incarnation, id_, cursor, projection);
  }
  std::string fetch_error(int64_t cursor) {
    return failure_text<ConnectionError>([&] { fetch(cursor); });
  }
};

TEST_F(RelayEventsTest, APageIsTakenWholeOrRefused) {
  EXPECT_EQ(fetch_error(0), kRelaySourceInactive) << "an untested connection";
  activate();
  serve({}, 0, 0);
  EXPECT_TRUE(fetch(0).events.empty());
  serve({webhook(3), webhook(5)}, 2, 9);
  EXPECT_EQ(fetch(0).events.size(), 2u);
  EXPECT_EQ(fetch(3).events.size(), 1u) << "the relay answers after the cursor";
  const json::Value log = relay_.log();
  EXPECT_EQ(log.as_array().back().as_object().find("path")->as_string(),
            "/v1/hooks/" + id_ + "/events?after=3");

  struct Row {
    std::string name;
    std::string page;
    int64_t cursor;
    std::string message;
  };
  const auto page = [](const std::vector<TriggerEvent>& events, int64_t floor, int64_t latest) {
    Feed f{events, floor, latest};
    return json::to_string(f);
  };
  TriggerEvent with_context = webhook(4);
  with_context.webhook_context = WebhookContext{{"/a", json::Value(1)}};
  for (const Row& row : std::vector<Row>{
           {"out of order", page({webhook(5), webhook(4)}, 0, 9), 0, std::string(kRelayInvalid)},
           {"twice the same id", page({webhook(4), webhook(4)}, 0, 9), 0,
            std::string(kRelayInvalid)},
           {"first id at the cursor", page({webhook(4)}, 0, 9), 4, std::string(kRelayInvalid)},
           {"at the replay floor", page({webhook(4)}, 4, 9), 0, std::string(kRelayInvalid)},
           {"beyond the latest id", page({webhook(10)}, 0, 9), 0, std::string(kRelayInvalid)},
           {"latest below the floor", page({}, 5, 4), 0, std::string(kRelayInvalid)},
           {"a negative floor", page({}, -1, 0), 0, std::string(kRelayInvalid)},
           {"a GitHub event on a webhook", page({pull(4)}, 0, 9), 0, std::string(kRelayInvalid)},
           {"context without a projection", page({with_context}, 0, 9), 0,
            std::string(kRelayInvalid)},
           {"201 events",
            [&] {
              std::vector<TriggerEvent> many;
              for (int64_t i = 1; i <= 201; ++i) many.push_back(webhook(i));
              return page(many, 0, 300);
            }(),
            0, std::string(kRelayInvalid)},
           {"bad metadata",
            page({webhook(3),
                  [] {
                    TriggerEvent e = webhook(4);
                    e.branch = "b";
                    return e;
                  }()},
                 0, 9),
            0, std::string(kInvalidEventMetadata)},
           {"missing latestId", R"({"events":[],"replayFloor":0})", 0, std::string(kRelayInvalid)},
       }) {
    SCOPED_TRACE(row.name);
    relay_.fault("/v1/hooks/" + id_ + "/events", 200, row.page, 1);
    EXPECT_EQ(fetch_error(row.cursor), row.message);
  }
  EXPECT_THROW(read_relay_event_page(R"([[],0])"), json::Error);
  EXPECT_NE(failure_text<json::Error>([] {
              read_relay_event_page(R"([[],0])");
            }).find("struct Feed with 3 elements"),
            std::string::npos);

  // A projected page asks for the rule's own feed and may carry context.
  const RelayProjection projection{std::string(32, 'a'), std::string(32, 'b')};
  serve({with_context}, 0, 9);
  EXPECT_EQ(fetch(0, projection).events.size(), 1u);
  const json::Value after = relay_.log();
  EXPECT_EQ(after.as_array().back().as_object().find("path")->as_string(),
            "/v1/hooks/" + id_ + "/events/" + projection.rule_id + "/" + projection.revision +
                "?after=0");
  EXPECT_EQ(failure_text<ConnectionError>([&] {
              fetch(0, RelayProjection{"r", projection.revision});
            }),
            kRelayInvalid);

  bot_connections_action(*store_, actor_, ca::SetEnabled{id_, false});
  EXPECT_EQ(fetch_error(0), kRelaySourceInactive);
}

TEST_F(RelayEventsTest, ProjectionsAreSetAndClearedOnTheHook) {
  const std::string rule(32, 'a');
  const std::string revision(32, 'b');
  const WebhookPayloadConfig config{{}, {"/action"}};
  const auto update = [&](const std::optional<WebhookPayloadConfig>& c, std::string source = "") {
    return update_relay_projection(*store_, actor_.bot, actor_.incarnation,
                                   source.empty() ? id_ : source, rule, revision, c);
  };
  EXPECT_EQ(failure_text<ConnectionError>([&] { update(config); }), kRelaySourceInactive);
  EXPECT_EQ(update(std::nullopt, std::string(32, 'f')), 0) << "clearing a connection that is gone";
  activate();
  serve({}, 0, 17);
  EXPECT_EQ(update(config), 17);
  const json::Value hooks = relay_.hooks();
  const json::Value* sent = hooks.get(id_)->get("projection")->get(rule);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(json::to_string(*sent),
            R"({"rule":")" + rule + R"(","revision":")" + revision +
                R"(","configuration":{"filters":[],"contextPaths":["/action"]}})");
  EXPECT_EQ(update(std::nullopt), 17);
  EXPECT_EQ(failure_text<ipc::AppError>([&] {
              update(WebhookPayloadConfig{{}, {"no-slash"}});
            }),
            kInvalidWebhookPayload);

  json::Object old_relay;
  old_relay.set("projections", json::Value(false));
  relay_.set_hook(id_, old_relay);
  EXPECT_EQ(update(std::nullopt), 0);
  EXPECT_EQ(failure_text<ConnectionError>([&] { update(config); }),
            "Update the webhook relay to use payload fields, then try again.");
  relay_.fault("/v1/hooks/" + id_ + "/projection", 200, R"({"latestId":-1})", 1);
  EXPECT_EQ(failure_text<ConnectionError>([&] { update(config); }), kRelayInvalid);
}

}  // namespace
}  // namespace vesk::desktop::bots
