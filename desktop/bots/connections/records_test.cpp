#include "desktop/bots/connections/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/bindings.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/connections/request.hpp"
#include "testing/json_table.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using testing::failure_text;

ConnectionView bare_view() {
  ConnectionView v;
  v.id = "c1";
  v.relay = "https://relay.test";
  v.url = "https://relay.test/hooks/c1";
  return v;
}

TEST(ConnectionRecordsTest, FormsReadAndWriteBack) {
  ConnectionView full = bare_view();
  full.local_url = "http://127.0.0.1:47180/hooks/c1";
  full.kind = ConnectionKind::GithubEvents;
  full.signing_version = 2;
  full.repo = "o/r";
  full.enabled = true;
  full.recent = {{7, 1700000000, DeliveryKind::Received, "12"}, {6, 5, DeliveryKind::Test, {}}};
  full.shared = true;
  full.needs_repository_access = false;
  testing::expect_json_rows<ConnectionView>({
      {"bare view: eight keys",
       R"({"id":"c1","relay":"https://relay.test","url":"https://relay.test/hooks/c1","kind":"generic","repo":"","enabled":false,"tested":false,"recent":[]})",
       bare_view(), "tested"},
      {"full view",
       R"({"id":"c1","relay":"https://relay.test","url":"https://relay.test/hooks/c1","localUrl":"http://127.0.0.1:47180/hooks/c1","kind":"githubEvents","signingVersion":2,"repo":"o/r","enabled":true,"tested":false,"recent":[{"id":7,"at":1700000000,"kind":"received","runId":"12"},{"id":6,"at":5,"kind":"test","runId":null}],"shared":true,"needsRepositoryAccess":false})",
       full, "recent"},
  });

  Connection stored{"b", "", "t", 0, bare_view(), {}, {}};
  Connection attached{
      "b", "inc", "", 3, bare_view(), "src", GitEventGrant{"acc", "sel", "g1", 42, "o/r"}};
  testing::expect_json_rows<Connection>({
      {"stored connection",
       R"({"bot":"b","incarnation":"","token":"t","generation":0,"view":)" +
           json::to_string(bare_view()) + "}",
       stored, "token"},
      {"attachment with a grant",
       R"({"bot":"b","incarnation":"inc","token":"","generation":3,"view":)" +
           json::to_string(bare_view()) +
           R"(,"shared_id":"src","github_grant":{"account_id":"acc","selector":"sel","generation":"g1","repository":42,"name":"o/r"}})",
       attached, "view"},
  });
  EXPECT_EQ(json::to_string(ConnectionUpdate{{}, {}}),
            R"({"connections":[],"signingSecret":null})");
}

TEST(ConnectionRecordsTest, ReadersTakeDefaultsAndRefuseBadValues) {
  const std::string view = json::to_string(bare_view());
  const Connection old =
      json::from_str<Connection>(R"({"bot":"b","token":"t","view":)" + view + "}");
  EXPECT_EQ(old.incarnation, "");
  EXPECT_EQ(old.generation, 0u);

  const ConnectionDelivery no_run =
      json::from_str<ConnectionDelivery>(R"({"id":1,"at":2,"kind":"test"})");
  EXPECT_EQ(no_run.run_id, std::nullopt);
  EXPECT_EQ(json::to_string(no_run), R"({"id":1,"at":2,"kind":"test","runId":null})");
  EXPECT_EQ(
      json::from_str<Readback>(
          R"({"signingVersion":null,"enabled":true,"tested":true,"deliveries":[{"id":1,"at":2,"kind":"received","runId":12}]})")
          .deliveries.at(0)
          .run_id,
      12u);

  struct Refusal {
    std::string text;
    std::string message_part;
  };
  for (
      const Refusal& r : std::vector<Refusal>{
          {R"({"id":"c","relay":"","url":"","kind":"generic","signingVersion":256,"repo":"","enabled":false,"tested":false,"recent":[]})",
           "256"},
          {R"({"id":"c","relay":"","url":"","kind":"GitHub","repo":"","enabled":false,"tested":false,"recent":[]})",
           "unknown variant `GitHub`"},
          {R"(["c","",""])", "struct ConnectionView with 12 elements"},
      }) {
    SCOPED_TRACE(r.text);
    EXPECT_NE(failure_text<json::Error>([&] {
                json::from_str<ConnectionView>(r.text);
              }).find(r.message_part),
              std::string::npos)
        << failure_text<json::Error>([&] { json::from_str<ConnectionView>(r.text); });
  }
  // The view's optional fields are defaulted: its array may end before `shared`, and the
  // registration records the default beside the rule that leaves them out when none.
  EXPECT_EQ(json::from_str<ConnectionView>(
                R"(["c1","https://relay.test","https://relay.test/hooks/c1",null,"generic",null,)"
                R"("",false,false,[]])"),
            bare_view());
  json::TypeCollection types;
  types.ref<ConnectionView>();
  const json::Registration* registered =
      types.find("vesk_ide_lib::bots::bot_connections::ConnectionView");
  ASSERT_NE(registered, nullptr);
  for (const json::FieldRegistration& field : registered->fields) {
    SCOPED_TRACE(field.declared);
    const bool optional = field.declared == "local_url" || field.declared == "signing_version" ||
                          field.declared == "shared" || field.declared == "needs_repository_access";
    EXPECT_EQ(field.rules,
              optional ? (json::FieldRules{true, json::SkipRule::WhenNone}) : json::FieldRules{});
  }

  // A stored connection also reads from the array of its values, in declaration order.
  EXPECT_EQ(json::from_str<Connection>(R"(["ana","","t",0,)" + view + ",null,null]"),
            (Connection{"ana", "", "t", 0, bare_view(), {}, {}}));
  EXPECT_NE(failure_text<json::Error>([] {
              json::from_str<Connection>(R"(["b"])");
            }).find("expected struct Connection with 7 elements"),
            std::string::npos);
}

TEST(ConnectionRequestTest, ReadsEveryVariantAndRefusesMalformedRequests) {
  namespace ca = connection_action;
  struct Row {
    std::string text;
    ConnectionAction action;
  };
  for (const Row& row : std::vector<Row>{
           {R"({"action":"list","anything":[1]})", ca::List{}},
           {R"({"kind":"githubEvents","action":"create","relay":"r","token":"t","repo":"o/n"})",
            ca::Create{"r", "t", ConnectionKind::GithubEvents, "o/n"}},
           {R"({"action":"create","relay":"r","token":"t","kind":{"github":null},"repo":""})",
            ca::Create{"r", "t", ConnectionKind::Github, ""}},
           {R"({"action":"createGitHubEvents","relay":"r","token":"t","repositoryId":"9"})",
            ca::CreateGitHubEvents{"r", "t", "9"}},
           {R"({"action":"reusableGitHubEvents","repositoryId":"9"})",
            ca::ReusableGitHubEvents{"9"}},
           {R"({"action":"attachGitHubEvents","sourceId":"s","repositoryId":"9"})",
            ca::AttachGitHubEvents{"s", "9"}},
           {R"({"action":"createDirect","publicOrigin":""})", ca::CreateDirect{""}},
           {R"({"action":"test","id":"c"})", ca::Test{"c"}},
           {R"({"action":"setEnabled","id":"c","enabled":true,"extra":1})",
            ca::SetEnabled{"c", true}},
           {R"({"action":"rotate","id":"c"})", ca::Rotate{"c"}},
           {R"({"action":"remove","id":"c"})", ca::Remove{"c"}},
           {R"({"action":"refresh","id":"c"})", ca::Refresh{"c"}},
           {R"(["setEnabled","c",false])", ca::SetEnabled{"c", false}},
       }) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(json::from_str<ConnectionAction>(row.text), row.action);
    EXPECT_EQ(json::from_value<ConnectionAction>(json::parse(row.text)), row.action);
  }

  struct Refusal {
    std::string text;
    std::string message_part;
  };
  for (const Refusal& r : std::vector<Refusal>{
           {R"({"action":"setEnabled","id":"c"})", "missing field `enabled`"},
           {R"({"id":"c"})", "missing field `action`"},
           {R"({"action":"test","id":"c","action":"test"})", "duplicate field `action`"},
           {R"({"action":"delete","id":"c"})",
            "unknown variant `delete`, expected one of `list`, `create`, `createGitHubEvents`, "
            "`reusableGitHubEvents`, `attachGitHubEvents`, `createDirect`, `test`, `setEnabled`, "
            "`rotate`, `remove`, `refresh`"},
           {R"({"action":"create","relay":"r","token":"t","kind":"GitHub","repo":""})",
            "unknown variant `GitHub`"},
           {R"({"action":"test","id":3})", "expected a string"},
           {R"("list")", "internally tagged enum ConnectionAction"},
           {R"(["create","r","t"])", "struct variant ConnectionAction::Create with 4 elements"},
       }) {
    SCOPED_TRACE(r.text);
    const std::string message =
        failure_text<json::Error>([&] { json::from_str<ConnectionAction>(r.text); });
    EXPECT_NE(message.find(r.message_part), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
