#include "desktop/bots/catalog/connection_grants.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop/bots/catalog/catalog_testing.hpp"
#include "desktop/bots/catalog/repository_grants.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

using test::user_secret;
using vesk::testing::failure_text;

class CatalogConnectionGrants : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.add_bot("ana", "Ana");
    github_ = home_.add_account(CatalogProvider::Github, user_secret("a"));
    linear_ = home_.add_account(CatalogProvider::Linear, user_secret("b"));
    owner_ = *verify_bot_identity(store(), "ana", true);
    add_assignment(store(), owner_, github_,
                   ScopedRepository{5, 77, "octo/app", std::nullopt, false, "mark-1"});
    add_assignment(store(), owner_, linear_, std::nullopt);
  }
  CatalogStore& store() { return *home_.store; }

  test::CatalogHome home_;
  std::string github_, linear_, owner_;
};

TEST_F(CatalogConnectionGrants, ResolvesTheOwnersGitHubRepositoryByItsReference) {
  EXPECT_EQ(check_connection_grant(store(), owner_, "5:77"),
            (GitEventGrant{github_, "5:77", "mark-1", 77, "octo/app"}));
  struct Row {
    const char* owner;
    const char* selector;
    const char* failure;
  };
  for (const Row& row :
       {Row{"", "5:77", kNotGranted}, Row{"self", "5:78", kNotGranted},
        Row{"self", "6:77", kNotGranted}, Row{"self", "05:77", github::kChooseRepository},
        Row{"self", "77", github::kChooseRepository}}) {
    const std::string owner = std::string(row.owner) == "self" ? owner_ : row.owner;
    EXPECT_EQ(
        failure_text<CatalogError>([&] { check_connection_grant(store(), owner, row.selector); }),
        row.failure)
        << row.selector;
  }
}

TEST_F(CatalogConnectionGrants, AStoredGrantHoldsOnlyWhileTheAssignmentAndTheBotStay) {
  const auto catalog = connection_catalog_of(home_.store);
  const GitEventGrant grant = *catalog->github_grant("ana", owner_, "5:77");
  EXPECT_TRUE(catalog->confirms_grant("ana", owner_, grant));
  EXPECT_EQ(catalog->github_grant("ana", "another incarnation", "5:77"), std::nullopt);
  EXPECT_FALSE(catalog->confirms_grant("ana", "another incarnation", grant));

  // Granted again: the webhook mark stays and so does the grant; a changed name does not.
  add_assignment(store(), owner_, github_,
                 ScopedRepository{5, 77, "octo/app", std::nullopt, false, "mark-2"});
  EXPECT_TRUE(event_grant_is_current(store(), "ana", grant));
  add_assignment(store(), owner_, github_,
                 ScopedRepository{5, 77, "octo/renamed", std::nullopt, false, ""});
  EXPECT_FALSE(event_grant_is_current(store(), "ana", grant));
  add_assignment(store(), owner_, github_,
                 ScopedRepository{5, 77, "octo/app", std::nullopt, false, ""});
  EXPECT_TRUE(event_grant_is_current(store(), "ana", grant));

  remove_assignments(store(), owner_, github_, std::pair<uint64_t, uint64_t>{5, 77});
  EXPECT_FALSE(event_grant_is_current(store(), "ana", grant));
  add_assignment(store(), owner_, github_,
                 ScopedRepository{5, 77, "octo/app", std::nullopt, false, "mark-1"});
  EXPECT_TRUE(catalog->confirms_grant("ana", owner_, grant));

  // The bot made again under its id is another incarnation, which holds nothing.
  std::filesystem::remove_all(home_.home / "bots" / "ana");
  home_.add_bot("ana", "Ana");
  EXPECT_FALSE(catalog->bot_owner_matches("ana", owner_));
  EXPECT_FALSE(event_grant_is_current(store(), "ana", grant));
  EXPECT_FALSE(catalog->bot_owner_matches("nobody", owner_));
}

}  // namespace
}  // namespace vesk::desktop::bots
