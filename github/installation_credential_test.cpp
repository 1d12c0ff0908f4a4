#include "github/installation_credential.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "github/app_keys_fixture.hpp"
#include "github/https_fixture.hpp"

namespace vesk::github {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

constexpr int64_t kNow = 1'700'000'000;
const std::string kMinted = "ghs_" + std::string(36, 'm');

std::string rfc3339(int64_t seconds) {
  const std::chrono::sys_seconds t{std::chrono::seconds(seconds)};
  const auto days = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{days};
  const std::chrono::hh_mm_ss hms{t - days};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), long(hms.hours().count()), long(hms.minutes().count()),
                long(hms.seconds().count()));
  return text;
}

std::string outcome_of(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const GitHubApiError& e) {
    return e.what();
  }
}

TEST(PublicationCredential, MintsProvesAndChecksTheLifetime) {
  EXPECT_EQ(rfc3339(kNow), "2023-11-14T22:13:20Z");
  const auto key = parse_github_app_key(77, test::test_keys().pkcs8);
  struct Case {
    std::string expires_at;
    std::string permissions;
    std::string scope;
    std::string outcome;
  };
  const std::string good_permissions = "{\"contents\":\"read\",\"pull_requests\":\"write\",\"metadata\":\"read\"}";
  const std::string one_repo = "{\"total_count\":1,\"repositories\":[{\"id\":345,\"full_name\":\"o/r\"}]}";
  for (const Case& c : std::vector<Case>{
           {rfc3339(kNow + 3720), good_permissions, one_repo, "ok"},
           {rfc3339(kNow + 3721), good_permissions, one_repo, kScopedCredentialRequired},
           {rfc3339(kNow), good_permissions, one_repo, kScopedCredentialRequired},
           {"tomorrow", good_permissions, one_repo, kUnexpectedResponse},
           {rfc3339(kNow + 600), "{\"contents\":\"read\",\"pull_requests\":\"write\",\"issues\":\"read\"}", one_repo,
            kScopedCredentialRequired},
           {rfc3339(kNow + 600), good_permissions,
            "{\"total_count\":2,\"repositories\":[{\"id\":345,\"full_name\":\"o/r\"}]}", kScopedCredentialRequired},
           {rfc3339(kNow + 600), good_permissions,
            "{\"total_count\":1,\"repositories\":[{\"id\":346,\"full_name\":\"o/r\"}]}", kScopedCredentialRequired},
       }) {
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) {
      if (r.target == "/app/installations/12/access_tokens") {
        return CannedResponse{201, {}, "{\"token\":\"" + kMinted + "\",\"expires_at\":\"" + c.expires_at +
                                           "\",\"permissions\":" + c.permissions + ",\"other\":true}"};
      }
      if (r.target == "/installation/repositories?per_page=2&page=1") return CannedResponse{200, {}, c.scope};
      return CannedResponse{500, {}, ""};
    });
    GitHubAppClient client(server.origin(), server.origin(), test::certificates().ca_file);
    std::optional<InstallationClient> made;
    EXPECT_EQ(outcome_of([&] { made = mint_publication_credential(client, key, 12, 345, kNow); }), c.outcome)
        << c.expires_at << " " << c.permissions << " " << c.scope;
    const auto seen = server.requests();
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "{\"repository_ids\":[345],\"permissions\":{\"contents\":\"read\",\"pull_requests\":\"write\"}}");
    // RS256 signatures are deterministic: the same key and time give the same JWT.
    EXPECT_EQ(seen[0].header("authorization"), "Bearer " + sign_github_app_jwt(key, kNow));
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    if (c.outcome == "ok") {
      ASSERT_TRUE(made.has_value());
      EXPECT_EQ(made->token, kMinted);
      EXPECT_EQ(made->repository_id, 345u);
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[1].header("authorization"), "Bearer " + kMinted);
    }
  }
}

TEST(PublicationCredential, RefusesInvalidIdsWithoutSending) {
  const auto key = parse_github_app_key(77, test::test_keys().pkcs8);
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) { return CannedResponse{}; });
  GitHubAppClient client(server.origin(), server.origin(), test::certificates().ca_file);
  EXPECT_EQ(outcome_of([&] { mint_publication_credential(client, key, 0, 345, kNow); }), kRepositoryUnavailable);
  EXPECT_EQ(outcome_of([&] { mint_publication_credential(client, key, 12, kLargestGitHubId + 1, kNow); }),
            kRepositoryUnavailable);
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace vesk::github
