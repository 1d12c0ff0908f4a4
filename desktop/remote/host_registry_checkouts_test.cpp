#include "desktop/remote/host_registry_checkouts.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::remote {
namespace {

using vesk::testing::failure_text;

class OpenCheckout : public ::testing::Test {
 protected:
  OpenCheckout()
      : state_(home_.path(),
               persistence::open_app_database(persistence::app_database_path(home_.path()))),
        box_(state_.registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt)) {}

  static rpc::RemoteCheckout at(const std::string& path, const std::string& identity = "1:2") {
    return {.path = path,
            .git_common_dir = path + "/.git",
            .git_identity = identity,
            .branch = "main",
            .head = "abc"};
  }

  vesk::testing::TempDir home_;
  RemoteState state_;
  RemoteHost box_;
};

TEST_F(OpenCheckout, TheSamePathIsUpdatedInPlaceAndKeepsItsIdAndName) {
  const RemoteWorkspace first = open_remote_checkout(
      state_, box_, at("/src/shop"), {.scope_id = "folder", .display_name = "Shop"});
  EXPECT_EQ(first.id.size(), 36u);
  EXPECT_EQ(first.display_name, "Shop");

  rpc::RemoteCheckout moved = at("/src/shop");
  moved.head = "def";
  const RemoteWorkspace again =
      open_remote_checkout(state_, box_, moved, {.linked_repo_id = "repo"});
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.checkout.head, "def");
  EXPECT_EQ(again.linked_repo_id, "repo");
  EXPECT_EQ(again.scope_id, std::nullopt);
  EXPECT_EQ(again.display_name, "Shop");
  EXPECT_EQ(state_.registry.load_remote_checkouts(), std::vector<RemoteWorkspace>{again});

  EXPECT_EQ(failure_text<CheckoutSaveError>(
                [&] { open_remote_checkout(state_, box_, at("/src/shop", "1:3"), {}); }),
            "This path now points to a different repository. Remove the old checkout first");
  EXPECT_EQ(state_.registry.load_remote_checkouts(), std::vector<RemoteWorkspace>{again});
}

TEST_F(OpenCheckout, AChangedHostAndAFullListAreRefused) {
  RemoteHost renamed = box_;
  renamed.alias = "other";
  EXPECT_EQ(
      failure_text<CheckoutSaveError>([&] { open_remote_checkout(state_, renamed, at("/a"), {}); }),
      "The remote host changed while opening this checkout");

  for (int i = 0; i < 128; ++i)
    open_remote_checkout(state_, box_, at("/p" + std::to_string(i)), {});
  EXPECT_EQ(
      failure_text<CheckoutSaveError>([&] { open_remote_checkout(state_, box_, at("/x"), {}); }),
      "Remove a saved checkout before adding another");
  // An existing one is still updated.
  EXPECT_NO_THROW(open_remote_checkout(state_, box_, at("/p0"), {.display_name = "p0"}));
  EXPECT_EQ(state_.registry.load_remote_checkouts().size(), 128u);
}

}  // namespace
}  // namespace vesk::desktop::remote
