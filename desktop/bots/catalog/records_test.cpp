#include "desktop/bots/catalog/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/bots/catalog/grants.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using vesk::testing::failure_text;

std::string read_failure(std::string_view text) {
  return failure_text<json::Error>([&] { deserialize_catalog_request(json::parse(text)); });
}

TEST(CatalogRequestForm, ReadsEachActionWithItsDefaults) {
  EXPECT_EQ(
      deserialize_catalog_request(json::parse(R"({"action":"list","provider":"x","n":1})")).index(),
      0u);
  const auto start =
      deserialize_catalog_request(json::parse(R"({"action":"start","provider":"sentry"})"));
  EXPECT_EQ(std::get<catalog_request::Start>(start).provider, CatalogProvider::Sentry);
  const auto finish = deserialize_catalog_request(
      json::parse(R"({"action":"finishGitHub","flowId":"f","code":"c"})"));
  EXPECT_EQ(std::get<catalog_request::FinishGitHub>(finish).code, "c");
  for (const char* text : {R"({"action":"assign","accountId":"a"})",
                           R"({"action":"assign","accountId":"a","repositoryId":null})",
                           R"(["assign","a",null])"}) {
    const auto assign =
        std::get<catalog_request::Assign>(deserialize_catalog_request(json::parse(text)));
    EXPECT_EQ(assign.account_id, "a");
    EXPECT_EQ(assign.repository_id, std::nullopt);
    EXPECT_FALSE(assign.can_comment);
  }
  const auto granted = std::get<catalog_request::Assign>(deserialize_catalog_request(json::parse(
      R"({"action":"assign","accountId":"a","repositoryId":"1:2","canComment":true})")));
  EXPECT_EQ(granted.repository_id, "1:2");
  EXPECT_TRUE(granted.can_comment);
  const auto revoke = deserialize_catalog_request(
      json::parse(R"({"action":"revokeRepository","accountId":"a","repositoryId":"1:2"})"));
  EXPECT_EQ(std::get<catalog_request::RevokeRepository>(revoke).repository_id, "1:2");
  EXPECT_EQ(
      deserialize_catalog_request(json::parse(R"({"action":"disconnect","accountId":""})")).index(),
      9u);
}

TEST(CatalogRequestForm, RefusesWhatDoesNotRead) {
  struct Row {
    const char* text;
    const char* failure;  // a part of the reader's message
  };
  const std::vector<Row> rows = {
      {R"({"action":"start","provider":"github","extra":1})", "unknown field `extra`"},
      {R"({"action":"start"})", "missing field `provider`"},
      {R"({"action":"start","provider":"GitHub"})",
       "unknown variant `GitHub`, expected one of `github`, `linear`, `sentry`"},
      {R"({"action":"Start","provider":"github"})",
       "unknown variant `Start`, expected one of `list`, `start`, `finishGitHub`, `poll`, "
       "`cancel`, `repositories`, "
       "`assign`, `revokeRepository`, `revoke`, `disconnect`"},
      {R"({"action":"assign","accountId":"a","canComment":null})", "invalid type: null"},
      {R"({"action":"assign","accountId":"a","note":"x"})",
       "unknown field `note`, expected one of `accountId`, `repositoryId`, `canComment`"},
      {R"({"action":"assign","accountId":"a","provider":"github"})", "unknown field `provider`"},
      {R"({"action":"assign"})", "missing field `accountId`"},
      {R"(["assign","a"])",
       "invalid length 1, expected struct variant CatalogRequest::Assign with 3 elements"},
      {R"({"action":"revokeRepository","accountId":"a"})", "missing field `repositoryId`"},
      {R"({"action":"poll","flowId":7})", "invalid type: integer `7`"},
      {R"({"provider":"github"})", "missing field `action`"},
      {R"("list")", "invalid type"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_NE(read_failure(row.text).find(row.failure), std::string::npos)
        << read_failure(row.text);
  }
}

TEST(CatalogRequestForm, RefusesAFieldGivenTwice) {
  EXPECT_NE(failure_text<json::Error>([] {
              json::from_str<CatalogRequest>(
                  R"({"action":"finishGitHub","flowId":"f","code":"c","code":"d"})");
            }).find("duplicate field `code`"),
            std::string::npos);
  // The request's own reader refuses a repeat in a value already parsed, its tag's too.
  for (const char* text : {R"({"action":"list","action":"start"})",
                           R"({"action":"poll","flowId":"a","flowId":"b"})"}) {
    EXPECT_NE(read_failure(text).find("duplicate field"), std::string::npos) << text;
  }
}

TEST(CatalogStoredForms, ReadDefaultsAndWriteEveryKeyInOrder) {
  EXPECT_EQ(json::to_string(json::from_str<Saved>("{}")), R"({"accounts":[],"assignments":[]})");

  const auto assignment = json::from_str<Assignment>(
      R"({"owner":"o","account_id":"a","repository":{"installation":1,"repository":2,"label":"x/y"}})");
  ASSERT_TRUE(assignment.repository);
  EXPECT_TRUE(assignment.repository->can_comment);
  EXPECT_EQ(assignment.repository->webhook_generation, "");
  EXPECT_EQ(
      json::to_string(assignment),
      R"({"owner":"o","account_id":"a","repository":{"installation":1,"repository":2,"label":"x/y",)"
      R"("can_comment":true,"webhook_generation":""}})");
  EXPECT_EQ(json::to_string(json::from_str<Assignment>(R"({"owner":"o","account_id":"a"})")),
            R"({"owner":"o","account_id":"a","repository":null})");
  // In the array form the optional `official` needs its element; the defaulted ends may be left off.
  EXPECT_EQ(json::from_str<ScopedRepository>(R"([1,2,"x/y",null])").label, "x/y");
  EXPECT_NE(failure_text<json::Error>([] { json::from_str<ScopedRepository>(R"([1,2,"x/y"])"); })
                .find("invalid length 3, expected struct ScopedRepository with 6 elements"),
            std::string::npos);

  const auto account =
      json::from_str<Account>(R"({"id":"i","label":"l","provider":"github","version":"v",)"
                              R"("secret":{"access_token":"t","kind":"github","client_id":"c"}})");
  EXPECT_EQ(
      json::to_string(account),
      R"({"id":"i","label":"l","provider":"github","version":"v","secret":{"kind":"github",)"
      R"("client_id":"c","access_token":"t","refresh_token":null,"refresh_expires_at":null,"expires_at":null}})");

  EXPECT_NE(failure_text<json::Error>([] {
              json::from_str<Saved>(R"({"accounts":[],"accounts":[]})");
            }).find("duplicate field `accounts`"),
            std::string::npos);
  EXPECT_NE(
      failure_text<json::Error>([] {
        json::from_str<CatalogRead>(R"({"provider":"linear","operation":"get_issue","extra":1})");
      }).find("unknown field `extra`, expected one of `provider`, `operation`, `arguments`"),
      std::string::npos);
  EXPECT_EQ(json::to_string(
                json::from_str<CatalogRead>(R"({"provider":"linear","operation":"x"})").arguments),
            "{}");
}

TEST(CatalogStoredForms, GrantReadsWithoutOptionalsAndDropsUnknownMembers) {
  const auto grant =
      json::from_str<OAuthGrant>(R"({"app":"sentry","access_token":"a","client_id":"c","x":1})");
  EXPECT_EQ(grant, (OAuthGrant{CatalogApp::Sentry, "a", std::nullopt, "c", std::nullopt}));
  EXPECT_EQ(
      json::to_string(grant),
      R"({"app":"sentry","access_token":"a","expires_at":null,"client_id":"c","refresh_token":null})");
  EXPECT_EQ(json::from_str<OAuthGrant>(R"(["linear","a",5,"c","r"])"),
            (OAuthGrant{CatalogApp::Linear, "a", 5, "c", "r"}));
  EXPECT_NE(failure_text<json::Error>([] {
              json::from_str<OAuthGrant>(R"({"app":"linear","access_token":"a"})");
            }).find("missing field `client_id`"),
            std::string::npos);
  EXPECT_NE(failure_text<json::Error>([] {
              json::from_str<OAuthGrant>(R"({"app":"github","access_token":"a","client_id":"c"})");
            }).find("unknown variant `github`"),
            std::string::npos);
  EXPECT_ANY_THROW(json::from_str<OAuthGrant>(R"(["linear","a",5,"c"])"));
}

TEST(CatalogStoredForms, GrantIsRefreshedFromThirtySecondsBeforeItsExpiry) {
  const OAuthGrant grant{CatalogApp::Linear, "a", 1'000, "c", "r"};
  EXPECT_FALSE(grant_needs_refresh(grant, 1'000 - 31));
  EXPECT_TRUE(grant_needs_refresh(grant, 1'000 - 30));
  EXPECT_FALSE(grant_needs_refresh(
      OAuthGrant{CatalogApp::Linear, "a", std::nullopt, "c", std::nullopt}, 1'000));
}

TEST(CatalogViewForm, WritesEveryKeyWithNullPrompt) {
  CatalogView view;
  view.accounts.push_back(
      {"i", CatalogProvider::Linear, "Linear account", true, false, std::nullopt, {}, {"Ana"}});
  EXPECT_EQ(
      json::to_string(view),
      R"({"accounts":[{"id":"i","provider":"linear","label":"Linear account","assigned":true,)"
      R"("officialGithub":false,"repository":null,"grants":[],"usedBy":["Ana"]}],"prompt":null,)"
      R"("repositories":[],"officialGithubReady":false,"remoteRevoked":false,"signInEndpoints":[]})");
}

}  // namespace
}  // namespace vesk::desktop::bots
