#include "github/installed_repositories.hpp"

#include <gtest/gtest.h>

#include <map>

#include "github/https_fixture.hpp"

namespace vesk::github {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

const std::string kUserToken = "ghu_" + std::string(30, 'u');
const std::string kReadOnly = "{\"metadata\":\"read\",\"actions\":\"read\",\"checks\":\"read\",\"pull_requests\":\"read\"}";

// A GitHub with installations and their repositories, paged as GitHub pages them.
struct FakeGitHub {
  struct Inst {
    uint64_t id;
    std::string permissions = kReadOnly;
    bool suspended = false;
    uint64_t repo_count = 0;        // repositories named r<N> with ids id*1000+N
    uint64_t reported_total = 0;    // total_count when it differs from repo_count
    std::string odd_name;           // replaces the first repository's full name
  };
  std::vector<Inst> installations;
  uint64_t installation_total = 0;  // 0: the number of installations

  CannedResponse answer(const RecordedRequest& r) const {
    const auto page_of = [&] { return std::stoull(r.target.substr(r.target.rfind("page=") + 5)); };
    if (r.target.starts_with("/user/installations?")) {
      const uint64_t page = page_of();
      std::string items;
      for (size_t i = (page - 1) * 50; i < installations.size() && i < page * 50; ++i) {
        const auto& inst = installations[i];
        if (!items.empty()) items += ",";
        items += "{\"id\":" + std::to_string(inst.id) + ",\"permissions\":" + inst.permissions +
                 (inst.suspended ? ",\"suspended_at\":\"2026-01-01T00:00:00Z\"" : "") + "}";
      }
      const uint64_t total = installation_total ? installation_total : installations.size();
      return {200, {}, "{\"total_count\":" + std::to_string(total) + ",\"installations\":[" + items + "]}"};
    }
    for (const auto& inst : installations) {
      if (!r.target.starts_with("/user/installations/" + std::to_string(inst.id) + "/repositories?")) continue;
      const uint64_t page = page_of();
      std::string items;
      for (uint64_t n = (page - 1) * 50 + 1; n <= inst.repo_count && n <= page * 50; ++n) {
        if (!items.empty()) items += ",";
        const std::string name = n == 1 && !inst.odd_name.empty() ? inst.odd_name : "o/r" + std::to_string(n);
        items += "{\"id\":" + std::to_string(inst.id * 1000 + n) + ",\"full_name\":\"" + name + "\",\"private\":false}";
      }
      const uint64_t total = inst.reported_total ? inst.reported_total : inst.repo_count;
      return {200, {}, "{\"total_count\":" + std::to_string(total) + ",\"repositories\":[" + items + "]}"};
    }
    return {404, {}, ""};
  }
};

std::string outcome_of(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const GitHubApiError& e) {
    return e.what();
  }
}

TEST(InstalledRepositories, InstallationPagesAndTheirLimits) {
  struct Case {
    size_t count;
    uint64_t total;
    std::string outcome;
    size_t requests;
  };
  for (const Case& c : std::vector<Case>{{100, 0, "ok", 2}, {0, 0, "ok", 1}, {50, 101, kTooManyInstallations, 1},
                                         {30, 60, kUnexpectedResponse, 1}}) {
    FakeGitHub github;
    for (size_t i = 1; i <= c.count; ++i) github.installations.push_back({i});
    github.installation_total = c.total;
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) { return github.answer(r); });
    GitHubAppClient client(server.origin(), server.origin(), test::certificates().ca_file);
    auto budget = new_request_budget();
    std::vector<Installation> listed;
    EXPECT_EQ(outcome_of([&] { listed = list_user_installations(client, budget, kUserToken); }), c.outcome) << c.count;
    if (c.outcome == "ok") {
      EXPECT_EQ(listed.size(), c.count);
    }
    EXPECT_EQ(server.request_count(), c.requests) << c.count;
    EXPECT_EQ(server.requests()[0].target, "/user/installations?per_page=50&page=1");
  }
}

TEST(InstalledRepositories, ResolveOneRepository) {
  struct Case {
    FakeGitHub::Inst inst;
    uint64_t installation_id;
    uint64_t repository_id;
    std::string outcome;
  };
  const std::string with_write = "{\"metadata\":\"read\",\"actions\":\"read\",\"checks\":\"read\",\"pull_requests\":\"read\",\"contents\":\"write\"}";
  for (const Case& c : std::vector<Case>{
           {{7, kReadOnly, false, 500}, 7, 7500, "ok"},
           {{7, kReadOnly, false, 500, 501}, 7, 7500, kTooManyRepositories},
           {{7, with_write, false, 3}, 7, 7001, kInstallationNeedsReadAccess},
           {{7, kReadOnly, false, 3}, 8, 7001, kRepositoryUnavailable},
           {{7, kReadOnly, false, 3}, 7, 9999, kRepositoryUnavailable},
           {{7, kReadOnly, false, 3, 0, "o/.."}, 7, 7002, kUnexpectedResponse},
           {{7, kReadOnly, false, 30, 60}, 7, 7001, kUnexpectedResponse},
           {{7, kReadOnly, false, 3}, 0, 7001, kRepositoryUnavailable},
       }) {
    FakeGitHub github;
    github.installations.push_back(c.inst);
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) { return github.answer(r); });
    GitHubAppClient client(server.origin(), server.origin(), test::certificates().ca_file);
    auto budget = new_request_budget();
    GitHubRepository found;
    EXPECT_EQ(outcome_of([&] {
                found = resolve_installed_repository(client, budget, kUserToken, c.installation_id, c.repository_id);
              }),
              c.outcome)
        << c.installation_id << " " << c.repository_id << " " << c.inst.repo_count;
    if (c.outcome == "ok") {
      EXPECT_EQ(found, (GitHubRepository{7, 7500, "o/r500", false}));
      EXPECT_EQ(server.request_count(), 11u);  // one installations page and ten repository pages
    }
    if (c.installation_id == 0) {
      EXPECT_EQ(server.request_count(), 0u);
    }
  }
}

TEST(InstalledRepositories, ListingSkipsUnusableInstallationsAndSorts) {
  FakeGitHub github;
  github.installations = {{9, kReadOnly, false, 2}, {3, kReadOnly, true, 2}, {4, kReadOnly, false, 1}};
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) { return github.answer(r); });
  GitHubAppClient client(server.origin(), server.origin(), test::certificates().ca_file);
  std::vector<GitHubRepository> listed;
  EXPECT_EQ(outcome_of([&] { listed = list_installed_repositories(client, kUserToken); }), "ok");
  EXPECT_EQ(listed, (std::vector<GitHubRepository>{{4, 4001, "o/r1", false}, {9, 9001, "o/r1", false},
                                                   {9, 9002, "o/r2", false}}));

  github.installations = {{3, kReadOnly, true, 2}};
  EXPECT_EQ(outcome_of([&] { list_installed_repositories(client, kUserToken); }), kInstallationNeedsReadAccess);
  github.installations.clear();
  EXPECT_EQ(outcome_of([&] { listed = list_installed_repositories(client, kUserToken); }), "ok");
  EXPECT_TRUE(listed.empty());
}

TEST(InstalledRepositories, PermissionTest) {
  const auto inst = [](std::map<std::string, std::string> p) { return Installation{1, std::move(p), std::nullopt}; };
  std::map<std::string, std::string> base = {{"metadata", "read"}, {"actions", "read"}, {"checks", "read"},
                                             {"pull_requests", "read"}};
  EXPECT_TRUE(installation_permissions_ok(inst(base)));
  auto with = [&](std::string k, std::string v) {
    auto p = base;
    p[k] = v;
    return inst(p);
  };
  EXPECT_TRUE(installation_permissions_ok(with("contents", "none")));
  EXPECT_FALSE(installation_permissions_ok(with("contents", "write")));
  EXPECT_FALSE(installation_permissions_ok(with("pull_requests", "write")));
  EXPECT_FALSE(installation_permissions_ok(with("checks", "Read")));
  auto missing = base;
  missing.erase("checks");
  EXPECT_FALSE(installation_permissions_ok(inst(missing)));
  EXPECT_FALSE(installation_permissions_ok(Installation{1, base, "2026-01-01"}));
  EXPECT_FALSE(installation_permissions_ok(Installation{0, base, std::nullopt}));
}

}  // namespace
}  // namespace vesk::github
