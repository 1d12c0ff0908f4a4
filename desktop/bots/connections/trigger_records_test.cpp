// Trigger configurations, events and listings in their JSON forms: goldens of the written text,
// what the readers refuse, and the names of event kinds and run statuses.
#include "desktop/bots/connections/trigger_records.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

template <class T>
std::string failure_of(const std::string& text) {
  try {
    json::from_str<T>(text);
  } catch (const json::Error& error) {
    return error.what();
  }
  return "read";
}

struct Refusal {
  std::string text;
  std::string failure;  // the start of the reader's message, or "read"
};

template <class T>
void expect_refusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string failure = failure_of<T>(c.text);
    EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
  }
}

const std::string kMinimalConfig =
    R"("name":"n","sourceId":"c1","events":[],"ignoreDrafts":true,"instructions":"")";

TEST(TriggerConfigForm, WritesEveryKeyInOrderAndReadsItBack) {
  TriggerConfig bare{"Review", "c1", {TriggerEventKind::PullOpened, TriggerEventKind::PullReady}};
  bare.ignore_drafts = true;
  bare.instructions = "Look";
  EXPECT_EQ(write_trigger_config(bare),
            R"({"name":"Review","sourceId":"c1","events":["github.pull_request.opened",)"
            R"("github.pull_request.ready_for_review"],"targetBranch":null,"label":null,)"
            R"("ignoreDrafts":true,"instructions":"Look","skill":null,"allowPublish":false,)"
            R"("checkProfile":null})");

  TriggerConfig full = bare;
  full.events = {TriggerEventKind::WebhookReceived};
  full.target_branch = "main";
  full.label = "bot";
  full.skill = "review";
  full.allow_publish = true;
  full.check_profile = "unit";
  full.webhook_payload = WebhookPayloadConfig{
      {WebhookFilter{"/action", WebhookFilterOp::Equals, WebhookScalar(std::string("opened"))}},
      {"/number"}};
  const std::string written = write_trigger_config(full);
  EXPECT_EQ(written,
            R"({"name":"Review","sourceId":"c1","events":["webhook.received"],)"
            R"("targetBranch":"main","label":"bot","ignoreDrafts":true,"instructions":"Look",)"
            R"("skill":"review","allowPublish":true,"checkProfile":"unit","webhookPayload":)"
            R"({"filters":[{"path":"/action","op":"equals","value":{"kind":"string",)"
            R"("value":"opened"}}],"contextPaths":["/number"]}})");
  for (const TriggerConfig& config : {bare, full}) {
    EXPECT_EQ(read_trigger_config(write_trigger_config(config)), config);
  }
}

TEST(TriggerConfigForm, ReadsDefaultsAndNulls) {
  const TriggerConfig read = read_trigger_config(
      R"({"name":"n","sourceId":"c1","ignoreDrafts":true,"instructions":"",)"
      R"("targetBranch":null,"checkProfile":null,"webhookPayload":null,)"
      R"("events":["github.pull_request.opened","github.pull_request.opened"]})");
  EXPECT_FALSE(read.allow_publish);
  EXPECT_FALSE(read.check_profile);
  EXPECT_FALSE(read.target_branch);
  EXPECT_FALSE(read.webhook_payload);
  EXPECT_EQ(read.events.size(), 2u);
  // The array form holds every field, also those the object form may leave out, wherever the
  // configuration is read.
  const std::string head = R"(["n","c1",[],null,null,false,"",null)";
  const std::string short_array =
      "invalid length 9, expected struct TriggerConfig with 11 elements";
  EXPECT_EQ(failure_of<TriggerView>(R"({"id":"t","enabled":true,"config":)" + head + ",true]}")
                .substr(0, short_array.size()),
            short_array);
  EXPECT_EQ(read_trigger_config(head + ",true,\"unit\",null]").check_profile, "unit");
}

TEST(TriggerConfigForm, RefusesWhatItDoesNotName) {
  const std::string keys =
      "`name`, `sourceId`, `events`, `targetBranch`, `label`, `ignoreDrafts`, `instructions`, "
      "`skill`, `allowPublish`, `checkProfile`, `webhookPayload`";
  expect_refusals<TriggerConfig>({
      {"{" + kMinimalConfig + "}", "read"},
      {"{" + kMinimalConfig + R"(,"enabled":true})",
       "unknown field `enabled`, expected one of " + keys},
      {"{" + kMinimalConfig + R"(,"replay":1})", "unknown field `replay`"},
      {R"({"name":"n","sourceId":"c1","events":[],"instructions":""})",
       "missing field `ignoreDrafts`"},
      {R"({"name":"n","sourceId":"c1","events":[],"ignoreDrafts":true})",
       "missing field `instructions`"},
      {R"({"sourceId":"c1","ignoreDrafts":true})", "missing field `name`"},
      {"{" + kMinimalConfig + R"(,"allowPublish":null})", "invalid type: null, expected a boolean"},
      {"{" + kMinimalConfig + R"(,"name":"m"})", "duplicate field `name`"},
      {R"({"name":"n","sourceId":"c1","events":["github.pull_request.closed"],"ignoreDrafts":true,)"
       R"("instructions":""})",
       "unknown variant `github.pull_request.closed`, expected one of "
       "`github.pull_request.opened`, "
       "`github.pull_request.reopened`, `github.pull_request.synchronize`, "
       "`github.pull_request.ready_for_review`, `github.workflow_run.failed`, `webhook.received`"},
      {R"({"name":"n","sourceId":"c1","events":["Webhook.received"],"ignoreDrafts":true,)"
       R"("instructions":""})",
       "unknown variant `Webhook.received`"},
      {R"({"name":"n","sourceId":"c1","events":[{"webhook.received":null}],"ignoreDrafts":true,)"
       R"("instructions":""})",
       "read"},
      {R"({"name":"n","sourceId":"c1","events":"webhook.received","ignoreDrafts":true,)"
       R"("instructions":""})",
       "invalid type: string \"webhook.received\", expected a sequence"},
      {"{" + kMinimalConfig + R"(,"webhookPayload":{"filters":[]}})",
       "missing field `contextPaths`"},
      {R"(["n","c1",[],null,null,false,""])",
       "invalid length 7, expected struct TriggerConfig with 11 elements"},
      // The fields the object form may leave out are elements of the array form all the same.
      {R"(["n","c1",[],null,null,false,"",null])",
       "invalid length 8, expected struct TriggerConfig with 11 elements"},
      {R"(["n","c1",[],null,null,false,"",null,true])",
       "invalid length 9, expected struct TriggerConfig with 11 elements"},
      {R"(["n","c1",[],null,null,false,"",null,true,"unit"])",
       "invalid length 10, expected struct TriggerConfig with 11 elements"},
      {R"(["n","c1",[],null,null,false,"",null,false,null,null,1])", "trailing characters"},
      {R"("config")", "invalid type: string \"config\", expected struct TriggerConfig"},
      {"{" + kMinimalConfig + "} x", "trailing characters"},
  });
}

TEST(TriggerEventForm, WritesNullsAndTheContextOnlyWhenThereIsOne) {
  TriggerEvent webhook{7, 4294967295u, TriggerEventKind::WebhookReceived};
  EXPECT_EQ(serialize_trigger_event(webhook),
            R"({"id":7,"at":4294967295,"event":"webhook.received","repositoryId":null,)"
            R"("repository":null,"branch":null,"pullRequest":null,"headSha":null,"draft":false,)"
            R"("fork":false,"labels":[],"runId":null})");
  webhook.webhook_context = WebhookContext{};
  EXPECT_TRUE(serialize_trigger_event(webhook).ends_with(R"("runId":null,"webhookContext":{}})"));
  // Keys in byte order: "é" (C3 A9) after "z".
  webhook.webhook_context = WebhookContext{
      {"/\xc3\xa9", json::Value(2)}, {"/z", json::Value(1)}, {"/a", json::Value("x")}};
  EXPECT_TRUE(serialize_trigger_event(webhook).ends_with(
      "\"webhookContext\":{\"/a\":\"x\",\"/z\":1,\"/\xc3\xa9\":2}}"));

  const TriggerEvent pull{-3,
                          1700000000,
                          TriggerEventKind::PullUpdated,
                          18446744073709551615u,
                          "o/r",
                          "main",
                          12,
                          "abc",
                          true,
                          true,
                          {"bot", "x"},
                          99};
  EXPECT_EQ(serialize_trigger_event(pull),
            R"({"id":-3,"at":1700000000,"event":"github.pull_request.synchronize",)"
            R"("repositoryId":18446744073709551615,"repository":"o/r","branch":"main",)"
            R"("pullRequest":12,"headSha":"abc","draft":true,"fork":true,"labels":["bot","x"],)"
            R"("runId":99})");
  for (const TriggerEvent& event : {webhook, pull}) {
    EXPECT_EQ(read_trigger_event(serialize_trigger_event(event)), event);
  }
}

TEST(TriggerEventForm, ReadsLooselyButRefusesWrongNumbers) {
  const std::string base =
      R"("id":1,"at":2,"event":"webhook.received","draft":false,"fork":false,"labels":[])";
  const TriggerEvent read = read_trigger_event("{" + base +
                                               R"(,"controlTokens":["x"],"repositoryId":null,)"
                                               R"("webhookContext":{"/b":1,"/a":[true],"/b":2}})");
  EXPECT_FALSE(read.repository);
  EXPECT_FALSE(read.repository_id);
  EXPECT_EQ(read.webhook_context,
            (WebhookContext{{"/a", json::Value(json::Array{true})}, {"/b", json::Value(2)}}));
  expect_refusals<TriggerEvent>({
      {"{" + base + "}", "read"},
      {R"({"id":1,"at":2,"event":"webhook.received","draft":false,"fork":false})",
       "missing field `labels`"},
      {"{" + base + R"(,"id":3})", "duplicate field `id`"},
      {R"({"id":1,"at":-1,"event":"webhook.received","draft":false,"fork":false,"labels":[]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"id":1,"at":4294967296,"event":"webhook.received","draft":false,"fork":false,"labels":[]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":1.0,"at":2,"event":"webhook.received","draft":false,"fork":false,"labels":[]})",
       "invalid type: floating point `1.0`, expected i64"},
      {R"({"id":1,"at":2,"event":"webhook.sent","draft":false,"fork":false,"labels":[]})",
       "unknown variant `webhook.sent`"},
      {R"([1,2,"webhook.received",null,null,null,null,null,false,false,[],null,null])", "read"},
      {R"([1,2,"webhook.received",null,null,null,null,null,false,false,[]])",
       "invalid length 11, expected struct TriggerEvent with 13 elements"},
  });
}

TEST(TriggerListingForm, LeavesOutWhatHasNoValue) {
  TriggerConfig config{"n", "c1", {}};
  TriggerView view{"r1", true, config};
  EXPECT_EQ(json::to_string(view),
            R"({"id":"r1","enabled":true,"config":)" + write_trigger_config(config) + "}");
  view.last_error = "gone";
  EXPECT_TRUE(json::to_string(view).ends_with(R"(,"lastError":"gone"})"));

  TriggerRunView run{"j1", "r1", TriggerEventKind::WorkflowFailed, TriggerStatus::Interrupted,
                     4294967295u};
  EXPECT_EQ(json::to_string(run),
            R"({"id":"j1","triggerId":"r1","event":"github.workflow_run.failed",)"
            R"("status":"interrupted","at":4294967295,"conversation":null,"detail":null})");
}

TEST(TriggerNames, EveryKindAndStatusGoesBothWays) {
  const std::pair<TriggerStatus, const char*> statuses[] = {
      {TriggerStatus::Queued, "queued"},           {TriggerStatus::Running, "running"},
      {TriggerStatus::Succeeded, "succeeded"},     {TriggerStatus::Failed, "failed"},
      {TriggerStatus::Interrupted, "interrupted"}, {TriggerStatus::Skipped, "skipped"}};
  for (const auto& [status, name] : statuses) {
    EXPECT_EQ(trigger_status_name(status), name);
    EXPECT_EQ(trigger_status_named(name), status);
  }
  EXPECT_EQ(trigger_event_kind_name(TriggerEventKind::PullReopened),
            "github.pull_request.reopened");
  EXPECT_EQ(trigger_event_kind_named("webhook.received"), TriggerEventKind::WebhookReceived);
  EXPECT_FALSE(trigger_status_named("Queued"));
  EXPECT_FALSE(trigger_event_kind_named("github.pull_request"));
}

}  // namespace
}  // namespace vesk::desktop::bots
