// The host's trigger permissions as read from their file: closed records, with the reader's texts.
#include "desktop/bots/registry/trigger_authority.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

std::string failure_of(const std::string& text) {
  try {
    json::from_str<Authority>(text);
  } catch (const json::Error& error) {
    return error.what();
  }
  return "read";
}

TEST(TriggerAuthority, ReadsAFullFile) {
  const Authority authority = json::from_str<Authority>(R"({
    "checks": [{"name": "unit", "bot": "ana", "sourceId": "c1", "repositoryId": 18446744073709551615,
                "profile": {"projectId": "p1", "worktree": "/w", "argv": ["make", "test"]}},
               {"name": "lint", "bot": "ana", "sourceId": "c1", "repositoryId": 2,
                "profile": {"argv": [], "worktree": "w2", "projectId": "p2"}}],
    "publishers": [{"bot": "ana", "sourceId": "c1", "repositoryId": 3, "installationId": 4,
                    "appId": 5, "privateKeyFile": "/keys/app.pem"}]})");
  const Authority expected{{AdmittedCheck{"unit", "ana", "c1", 18446744073709551615u,
                                          CheckProfile{"p1", "/w", {"make", "test"}}},
                            AdmittedCheck{"lint", "ana", "c1", 2, CheckProfile{"p2", "w2", {}}}},
                           {AdmittedPublisher{"ana", "c1", 3, 4, 5, "/keys/app.pem"}}};
  EXPECT_EQ(authority, expected);
  EXPECT_EQ(json::from_str<Authority>(R"({"checks":[],"publishers":[]})"), Authority{});
}

TEST(TriggerAuthority, RefusesUnknownKeysMissingFieldsAndWrongTypes) {
  const std::string check = R"("name":"unit","bot":"ana","sourceId":"c1","repositoryId":1,)"
                            R"("profile":{"projectId":"p1","worktree":"w","argv":["make"]})";
  const std::string publisher =
      R"("bot":"ana","sourceId":"c1","repositoryId":1,"installationId":2,"appId":3)";
  struct Case {
    std::string text;
    std::string failure;
  };
  const Case cases[] = {
      {R"({"checks":[{)" + check + R"(}],"publishers":[]})", "read"},
      {"{}", "missing field `checks`"},
      {R"({"checks":[{)" + check + "}]}", "missing field `publishers`"},
      {R"({"publishers":[]})", "missing field `checks`"},
      {R"({"checks":[{)" + check + R"(,"args":[]}]})",
       "unknown field `args`, expected one of `name`, `bot`, `sourceId`, `repositoryId`, "
       "`profile`"},
      {R"({"checks":[],"publishers":[{)" + publisher + "}]}", "missing field `privateKeyFile`"},
      {R"({"checks":[{"name":"unit","bot":"ana","sourceId":"c1","repositoryId":1,)"
       R"("profile":{"projectId":"p1","worktree":"w","argv":["make"],"env":{}}}],"publishers":[]})",
       "unknown field `env`, expected one of `projectId`, `worktree`, `argv`"},
      {R"({"checks":[{"name":"unit","bot":"ana","sourceId":"c1","repositoryId":1,)"
       R"("profile":{"projectId":"p1","worktree":"w"}}],"publishers":[]})",
       "missing field `argv`"},
      // Without a worktree the check runs in the project's default checkout.
      {R"({"checks":[{"name":"unit","bot":"ana","sourceId":"c1","repositoryId":1,)"
       R"("profile":{"projectId":"p1","argv":["make"]}}],"publishers":[]})",
       "read"},
      {R"({"checks":[{"name":"unit","bot":"ana","sourceId":"c1","repositoryId":1,)"
       R"("profile":{"projectId":"p1","worktree":null,"argv":["make"]}}],"publishers":[]})",
       "read"},
      {R"({"checks":[{"name":"unit","bot":"ana","sourceId":"c1","repositoryId":"1",)"
       R"("profile":{"projectId":"p1","argv":[]}}]})",
       "invalid type"},
      {R"({"checks":[],"admins":[]})", "unknown field `admins`, expected `checks` or `publishers`"},
      {R"({"checks":[],"checks":[]})", "duplicate field `checks`"},
      // A profile may also be the array of its three values; a shorter one is refused.
      {R"({"checks":[{"name":"unit","bot":"ana","sourceId":"c1","repositoryId":1,)"
       R"("profile":["p1","w",["make"]]}],"publishers":[]})",
       "read"},
      {R"({"checks":[{"name":"unit","bot":"ana","sourceId":"c1","repositoryId":1,)"
       R"("profile":["p1","w"]}],"publishers":[]})",
       "invalid length 2, expected struct CheckProfile with 3 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string failure = failure_of(c.text);
    EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
