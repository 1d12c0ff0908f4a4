#include "desktop/bots/catalog/catalog.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/fs/unix_secs.hpp"
#include "desktop/bots/catalog/catalog_testing.hpp"
#include "desktop/bots/catalog/grants.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using vesk::testing::failure_text;
using vesk::testing::read_file;
using vesk::testing::write_file;

using test::user_secret;

ScopedRepository repository(uint64_t id, std::string label = "octo/repo") {
  return {1,
          id,
          std::move(label),
          OfficialScope{"https://broker.test", "g" + std::to_string(id), "scope-token"},
          true,
          "mark-" + std::to_string(id)};
}

class CatalogStoreTest : public ::testing::Test {
 protected:
  std::string add(CatalogProvider provider, github::Secret secret) {
    add_catalog_account(*store_, "label", provider, std::move(secret));
    return read_connector_settings(*store_).accounts.back().id;
  }
  std::string file() const { return read_file(store_->accounts_path); }

  vesk::testing::TempDir home_;
  std::shared_ptr<CatalogStore> store_ =
      new_catalog_store(home_ / "bots", test::catalog_test_sealer());
};

TEST_F(CatalogStoreTest, KeepsAccountsInAPrivateFileWithEveryTokenSealed) {
  EXPECT_TRUE(read_connector_settings(*store_).accounts.empty());
  EXPECT_FALSE(fs::exists(store_->accounts_path));

  const std::string github = add(CatalogProvider::Github, user_secret("ghu_access-secret"));
  add(CatalogProvider::Linear, mcp_secret(OAuthGrant{CatalogApp::Linear, "mcp-access-secret", 99,
                                                     "client-1", "mcp-refresh-secret"}));
  add_assignment(*store_, "owner-1", github, repository(5));

  struct stat info {};
  ASSERT_EQ(::stat(store_->accounts_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(store_->bots_root.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string text = file();
  for (const char* secret : {"ghu_access-secret", "ghr_refresh-secret", "mcp-access-secret",
                             "mcp-refresh-secret", "scope-token"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(text.find("vesk-sealed:v1:"), std::string::npos);
  EXPECT_NE(text.find(R"("client_id":"client-1")"), std::string::npos);

  const Saved saved = read_connector_settings(*store_);
  ASSERT_EQ(saved.accounts.size(), 2u);
  EXPECT_EQ(std::get<github::GitHubUserSecret>(saved.accounts[0].secret),
            std::get<github::GitHubUserSecret>(user_secret("ghu_access-secret")));
  EXPECT_EQ(std::get<github::OfficialMcpSecret>(saved.accounts[1].secret).grant.refresh_token,
            "mcp-refresh-secret");
  ASSERT_EQ(saved.assignments.size(), 1u);
  EXPECT_EQ(saved.assignments[0].repository, repository(5));
}

TEST_F(CatalogStoreTest, ABotsRootReachedThroughALinkKeepsTheModeOfItsTarget) {
  const fs::path shared = home_ / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms(0755));
  fs::create_directory_symlink(shared, home_ / "linked");
  const auto linked = new_catalog_store(home_ / "linked", test::catalog_test_sealer());
  add_catalog_account(*linked, "label", CatalogProvider::Github, user_secret("ghu_access-secret"));
  EXPECT_EQ(fs::status(shared).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::symlink_status(shared / kCatalogAccountsFile).permissions(), fs::perms(0600));
  EXPECT_EQ(read_connector_settings(*linked).accounts.size(), 1u);
  // A file left readable by others is replaced by a private one.
  fs::permissions(shared / kCatalogAccountsFile, fs::perms(0644));
  add_catalog_account(*linked, "label", CatalogProvider::Linear,
                      mcp_secret(OAuthGrant{CatalogApp::Linear, "mcp-access", 99, "client-1", {}}));
  EXPECT_EQ(fs::symlink_status(shared / kCatalogAccountsFile).permissions(), fs::perms(0600));
}

TEST_F(CatalogStoreTest, ReadsPlainTokensOfAHandWrittenFile) {
  fs::create_directories(store_->bots_root);
  write_file(
      store_->accounts_path,
      R"({"accounts":[{"id":"a","label":"l","provider":"github","version":"v",)"
      R"("secret":{"kind":"githubofficial","origin":"https://b.test","token":"plain-token"}}],"other":1})");
  const Saved saved = read_connector_settings(*store_);
  EXPECT_EQ(std::get<github::GitHubOfficialSecret>(saved.accounts.at(0).secret).token,
            "plain-token");
}

TEST_F(CatalogStoreTest, RefusesABrokenFileAndLeavesItAsItWas) {
  fs::create_directories(store_->bots_root);
  const std::string exact =
      R"({"accounts":[],"assignments":[]})" + std::string(kMostCatalogBytes - 32, ' ');
  ASSERT_EQ(exact.size(), kMostCatalogBytes);
  struct Row {
    const char* name;
    std::string content;
  };
  const std::vector<Row> rows = {
      {"not json", "{"},
      {"accounts twice", R"({"accounts":[],"accounts":[]})"},
      {"unknown provider",
       R"({"accounts":[{"id":"a","label":"l","provider":"gitlab","version":"v",)"
       R"("secret":{"kind":"githubofficial","origin":"o","token":"t"}}]})"},
      {"a grant without client",
       R"({"accounts":[{"id":"a","label":"l","provider":"linear","version":"v",)"
       R"("secret":{"kind":"officialmcp","grant":{"app":"linear","access_token":"t"}}}]})"},
      {"a grant of another service",
       R"({"accounts":[{"id":"a","label":"l","provider":"linear","version":"v",)"
       R"("secret":{"kind":"officialmcp","grant":{"app":"github","access_token":"t",)"
       R"("client_id":"c"}}}]})"},
      {"a seal that does not open",
       R"({"accounts":[{"id":"a","label":"l","provider":"github","version":"v",)"
       R"("secret":{"kind":"githubofficial","origin":"o","token":"vesk-sealed:v1:AAAA"}}]})"},
      {"one byte over the limit", exact + " "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(store_->accounts_path, row.content);
    EXPECT_EQ(failure_text<CatalogError>([&] { read_connector_settings(*store_); }),
              kCatalogSettingsError);
    EXPECT_EQ(failure_text<CatalogError>([&] {
                add_catalog_account(*store_, "l", CatalogProvider::Sentry, user_secret("t"));
              }),
              kCatalogSettingsError);
    EXPECT_EQ(file(), row.content);
  }
  write_file(store_->accounts_path, exact);
  EXPECT_TRUE(read_connector_settings(*store_).accounts.empty());

  fs::remove(store_->accounts_path);
  fs::create_symlink(home_ / "elsewhere.json", store_->accounts_path);
  write_file(home_ / "elsewhere.json", "{}");
  EXPECT_EQ(failure_text<CatalogError>([&] { read_connector_settings(*store_); }),
            kCatalogSettingsError);
  fs::remove(store_->accounts_path);
  fs::create_directory(store_->accounts_path);
  EXPECT_EQ(failure_text<CatalogError>([&] { read_connector_settings(*store_); }),
            kCatalogSettingsError);
}

TEST_F(CatalogStoreTest, HoldsOneAccountPerProvider) {
  add(CatalogProvider::Linear, user_secret("a"));
  EXPECT_EQ(failure_text<CatalogError>([&] { add(CatalogProvider::Linear, user_secret("b")); }),
            kAccountAlreadyConnected);
  add(CatalogProvider::Sentry, user_secret("c"));
  const Saved saved = read_connector_settings(*store_);
  ASSERT_EQ(saved.accounts.size(), 2u);
  EXPECT_NE(saved.accounts[0].id, saved.accounts[0].version);
  EXPECT_EQ(saved.accounts[0].id.size(), 36u);
}

TEST_F(CatalogStoreTest, DisconnectingRemovesTheAccountsAssignmentsOfEveryBot) {
  const std::string github = add(CatalogProvider::Github, user_secret("a"));
  const std::string linear = add(CatalogProvider::Linear, user_secret("b"));
  add_assignment(*store_, "bot-1", github, repository(1));
  add_assignment(*store_, "bot-2", github, repository(2));
  add_assignment(*store_, "bot-1", linear, std::nullopt);

  EXPECT_EQ(remove_catalog_account(*store_, "unknown"), std::nullopt);
  const std::optional<Account> removed = remove_catalog_account(*store_, github);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->id, github);
  const Saved saved = read_connector_settings(*store_);
  ASSERT_EQ(saved.accounts.size(), 1u);
  ASSERT_EQ(saved.assignments.size(), 1u);
  EXPECT_EQ(saved.assignments[0].account_id, linear);
  EXPECT_EQ(failure_text<CatalogError>([&] { get_catalog_account(*store_, github); }),
            kConnectionChanged);
}

TEST_F(CatalogStoreTest, ASecretIsReplacedOnlyFromTheVersionStillStored) {
  const std::string id = add(CatalogProvider::Github, user_secret("old"));
  const Account copy = get_catalog_account(*store_, id);
  replace_account_secret(*store_, id, copy.version, user_secret("first"));
  EXPECT_EQ(failure_text<CatalogError>(
                [&] { replace_account_secret(*store_, id, copy.version, user_secret("second")); }),
            kConnectionChanged);
  const Account now = get_catalog_account(*store_, id);
  EXPECT_EQ(std::get<github::GitHubUserSecret>(now.secret).access_token, "first");
  EXPECT_NE(now.version, copy.version);
  EXPECT_EQ(failure_text<CatalogError>(
                [&] { replace_account_secret(*store_, "gone", now.version, user_secret("x")); }),
            kConnectionChanged);
}

TEST_F(CatalogStoreTest, ABotHoldsAtMostThirtyTwoRepositoriesOfOneAccount) {
  const std::string id = add(CatalogProvider::Github, user_secret("a"));
  EXPECT_EQ(
      failure_text<CatalogError>([&] { add_assignment(*store_, "bot", "unknown", repository(1)); }),
      kConnectionChanged);
  for (uint64_t n = 1; n <= 32; ++n)
    EXPECT_TRUE(add_assignment(*store_, "bot", id, repository(n)).empty());
  const std::string before = file();
  EXPECT_EQ(failure_text<CatalogError>([&] { add_assignment(*store_, "bot", id, repository(33)); }),
            kTooManyRepositoryGrants);
  EXPECT_EQ(file(), before);
  EXPECT_TRUE(add_assignment(*store_, "other bot", id, repository(33)).empty());

  // Granting one of the 32 again replaces it: the old broker grant comes back for revocation and
  // the webhook mark stays.
  ScopedRepository again = repository(7, "octo/renamed");
  again.official->generation = "g-new";
  again.webhook_generation = "mark-new";
  const std::vector<OfficialScope> displaced = add_assignment(*store_, "bot", id, again);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].generation, "g7");
  const Saved saved = read_connector_settings(*store_);
  ASSERT_EQ(saved.assignments.size(), 33u);
  const Assignment& last = saved.assignments.back();
  EXPECT_EQ(last.repository->label, "octo/renamed");
  EXPECT_EQ(last.repository->official->generation, "g-new");
  EXPECT_EQ(last.repository->webhook_generation, "mark-7");
}

TEST_F(CatalogStoreTest, RemovesOneRepositoryOrEveryAssignmentOfAnAccount) {
  const std::string github = add(CatalogProvider::Github, user_secret("a"));
  const std::string linear = add(CatalogProvider::Linear, user_secret("b"));
  add_assignment(*store_, "bot", github, repository(1));
  add_assignment(*store_, "bot", github, repository(2));
  add_assignment(*store_, "other", github, repository(1));
  add_assignment(*store_, "bot", linear, std::nullopt);
  // Without a repository a new assignment replaces the bot's earlier one of that account.
  add_assignment(*store_, "bot", linear, std::nullopt);

  EXPECT_TRUE(
      remove_assignments(*store_, "bot", github, std::pair<uint64_t, uint64_t>{9, 9}).empty());
  const auto one = remove_assignments(*store_, "bot", github, std::pair<uint64_t, uint64_t>{1, 2});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].generation, "g2");
  EXPECT_EQ(read_connector_settings(*store_).assignments.size(), 3u);
  EXPECT_EQ(remove_assignments(*store_, "bot", github, std::nullopt).size(), 1u);
  EXPECT_TRUE(remove_assignments(*store_, "bot", linear, std::nullopt).empty());
  const Saved saved = read_connector_settings(*store_);
  ASSERT_EQ(saved.assignments.size(), 1u);
  EXPECT_EQ(saved.assignments[0].owner, "other");
}

TEST_F(CatalogStoreTest, TwoRefreshesFromOneCopyLeaveTheFirstWrite) {
  const std::string id = add(CatalogProvider::Github, user_secret("old"));
  const Account copy = get_catalog_account(*store_, id);
  std::vector<std::string> outcomes(2);
  std::vector<std::thread> refreshes;
  for (int n = 0; n < 2; ++n) {
    refreshes.emplace_back([&, n] {
      outcomes[n] = failure_text<CatalogError>([&] {
        replace_account_secret(*store_, id, copy.version,
                               user_secret("token-" + std::to_string(n)));
      });
    });
  }
  for (std::thread& t : refreshes) t.join();
  const int won = outcomes[0] == "(no failure)" ? 0 : 1;
  EXPECT_EQ(outcomes[won], "(no failure)");
  EXPECT_EQ(outcomes[1 - won], kConnectionChanged);
  EXPECT_EQ(
      std::get<github::GitHubUserSecret>(get_catalog_account(*store_, id).secret).access_token,
      "token-" + std::to_string(won));
}

TEST(CatalogSecrets, UserTokenExpiriesCountFromNow) {
  const int64_t before = core::fs::unix_seconds_now();
  const auto secret = std::get<github::GitHubUserSecret>(
      github_secret_from_token("Iv1.c", github::UserTokenGrant{"ghu_a", "ghr_r", 100, 200}));
  EXPECT_GE(*secret.expires_at, before + 100);
  EXPECT_LE(*secret.expires_at, core::fs::unix_seconds_now() + 100);
  EXPECT_EQ(*secret.refresh_expires_at - *secret.expires_at, 100);
  EXPECT_EQ(secret.refresh_token, "ghr_r");
}

}  // namespace
}  // namespace vesk::desktop::bots
