// The `bots_triggers` answer: its written form and the sources offered from the connections.
#include "desktop/bots/triggers/listing.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/json/bindings.hpp"
#include "desktop/bots/connections/trigger_request.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

ConnectionView connection(std::string id, ConnectionKind kind, std::string repo, bool enabled,
                          bool tested, std::optional<std::string> local_url = std::nullopt) {
  ConnectionView view;
  view.id = std::move(id);
  view.kind = kind;
  view.repo = std::move(repo);
  view.enabled = enabled;
  view.tested = tested;
  view.local_url = std::move(local_url);
  return view;
}

TEST(TriggerListing, OffersEveryConnectionButGitHubCiWebhooks) {
  const std::vector<ConnectionView> connections = {
      connection("d", ConnectionKind::Generic, "", true, true, "http://127.0.0.1:47180/hooks/d"),
      connection("g", ConnectionKind::Generic, "", true, false),
      connection("r", ConnectionKind::Generic, "o/r", false, true),
      connection("ci", ConnectionKind::Github, "o/r", true, true),
      connection("e", ConnectionKind::GithubEvents, "o/e", true, true),
  };
  EXPECT_EQ(trigger_sources(connections),
            (std::vector<TriggerSource>{
                {"d", "Direct webhook", ConnectionKind::Generic, true},
                {"g", "Signed webhook", ConnectionKind::Generic, false},
                {"r", "o/r", ConnectionKind::Generic, false},
                {"e", "o/e", ConnectionKind::GithubEvents, true},
            }));
}

TEST(TriggerListing, WritesTheAnswerInOrderAndLeavesOutAnUnknownCleanup) {
  BotTriggerView view;
  EXPECT_EQ(write_bot_trigger_view(view), R"({"triggers":[],"sources":[],"runs":[]})");

  TriggerConfig config{"n", "e", {TriggerEventKind::PullOpened}};
  view.triggers = {TriggerView{"t1", false, config, "The relay refused the rule."}};
  view.sources = {TriggerSource{"e", "o/e", ConnectionKind::GithubEvents, true}};
  view.runs = {TriggerRunView{"j1", "t1", TriggerEventKind::PullOpened, TriggerStatus::Succeeded,
                              1700000000, "c9", std::nullopt}};
  view.projection_cleanup_pending = false;
  EXPECT_EQ(write_bot_trigger_view(view),
            R"({"triggers":[{"id":"t1","enabled":false,"config":)" + write_trigger_config(config) +
                R"(,"lastError":"The relay refused the rule."}],)"
                R"("sources":[{"id":"e","label":"o/e","kind":"githubEvents","active":true}],)"
                R"("runs":[{"id":"j1","triggerId":"t1","event":"github.pull_request.opened",)"
                R"("status":"succeeded","at":1700000000,"conversation":"c9","detail":null}],)"
                R"("projectionCleanupPending":false})");
  EXPECT_EQ(core::json::from_str<BotTriggerView>(write_bot_trigger_view(view)), view);
}

// What the front end's bindings are made from: every form a rule request or listing reaches is
// registered under its module with the camelCase rule both ways, the payload filter forms
// included, and none carries documentation text.
TEST(TriggerForms, RegisteredWithTheCamelCaseRuleBothWays) {
  json::TypeCollection types;
  types.ref<TriggerRequest>();
  types.ref<BotTriggerView>();
  const std::set<std::string> modules{"vesk_ide_lib::bots::bot_triggers",
                                      "vesk_ide_lib::bots::bot_connections",
                                      "vesk_ide_lib::bots::trigger_webhook_payload"};
  for (const json::Registration& reg : types.registrations()) {
    SCOPED_TRACE(reg.full_path());
    EXPECT_TRUE(modules.contains(reg.module));
    EXPECT_EQ(reg.rules.rename_for_writing, json::Rename::Camel);
    EXPECT_EQ(reg.rules.rename_for_reading, json::Rename::Camel);
    EXPECT_EQ(reg.doc, "");
    for (const json::FieldRegistration& field : reg.fields) EXPECT_EQ(field.doc, "");
    for (const json::VariantRegistration& variant : reg.variants) EXPECT_EQ(variant.doc, "");
  }
  for (const char* name :
       {"WebhookPayloadConfig", "WebhookFilter", "WebhookFilterOp", "WebhookScalar"}) {
    EXPECT_NE(types.find(std::string("vesk_ide_lib::bots::trigger_webhook_payload::") + name),
              nullptr)
        << name;
  }
  const json::Registration* request =
      types.find("vesk_ide_lib::bots::bot_triggers::TriggerRequest");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->rules.tag, "action");
  EXPECT_EQ(request->rules.field_rename_for_reading, json::Rename::Camel);
}

}  // namespace
}  // namespace vesk::desktop::bots
