#include "desktop/bots/registry/new_bot_policy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/execution_policy.hpp"
#include "desktop/bots/registry/root.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;

NewBot ana() {
  return NewBot{"Ana", "sky", "claude", std::nullopt, "Be brief.", std::nullopt};
}

// The real policy, with a step run after its reset (to plant what makes the creation fail).
class PolicyThen : public ExecutionPolicyOfNewBots {
 public:
  PolicyThen(const fs::path& root, std::function<void(const std::string&)> then)
      : ExecutionPolicyOfNewBots(root), then_(std::move(then)) {}
  void reset(const std::string& id) override {
    ExecutionPolicyOfNewBots::reset(id);
    then_(id);
  }

 private:
  std::function<void(const std::string&)> then_;
};

class NewBotPolicyTest : public ::testing::Test {
 protected:
  fs::path root() const { return bots_root_of(home_.path()).path; }
  ExecutionPolicyFile file() const { return load_execution_policy_file(root()); }
  // The write of INSTRUCTIONS.md fails on a folder planted in its place.
  void plant_in(const fs::path& folder) const {
    fs::create_directories(folder / "INSTRUCTIONS.md" / "x");
  }

  testing::TempDir home_;
};

TEST_F(NewBotPolicyTest, ACreatedBotStartsInWorktreeModeOverALeftoverEntry) {
  // A bot deleted earlier under the same id left its entry behind.
  write_execution_mode(root(), "ana", ExecutionMode::Legacy);
  ExecutionPolicyOfNewBots policy(root());
  EXPECT_EQ(create_bot_folder(root(), ana(), policy).id, "ana");
  EXPECT_EQ(create_bot_folder(root(), ana(), policy).id, "ana-2");
  EXPECT_EQ(file(), (ExecutionPolicyFile{{"ana", BotPolicy{}}, {"ana-2", BotPolicy{}}}));
}

TEST_F(NewBotPolicyTest, AFailedCreationTakesBackOnlyTheEntryItMade) {
  // Its own new entry goes with the folder.
  PolicyThen failing(root(), [&](const std::string& id) { plant_in(root() / id); });
  EXPECT_THROW(create_bot_folder(root(), ana(), failing), BotError);
  EXPECT_FALSE(fs::exists(root() / "ana"));
  EXPECT_TRUE(file().empty());

  // An entry that was there before the reset stays: here the one that a concurrent approval of
  // the same request made for the bot it is creating.
  const std::string request = "0b7c3c52-7a4d-4f6e-9a51-2d0f5b1e8c11";
  const std::string id = "requested-" + request;
  reset_execution_policy(root(), id);
  // The emptied bots root goes while held, so the temporary folder cannot be made in it.
  PolicyThen failing_request(root(), [&](const std::string&) { fs::remove(root()); });
  EXPECT_THROW(create_requested_bot(root(), request, ana(), failing_request), BotError);
  EXPECT_EQ(file(), (ExecutionPolicyFile{{id, BotPolicy{}}}));

  // An entry changed after the reset stays, and so does one that the policy never reset.
  ExecutionPolicyOfNewBots policy(root());
  policy.reset("bo");
  write_execution_mode(root(), "bo", ExecutionMode::Legacy);
  policy.remove("bo");
  policy.remove(id);
  EXPECT_EQ(bot_policy_of(file(), "bo").mode, ExecutionMode::Legacy);
  EXPECT_EQ(file().size(), 2u);

  // An unchanged entry that the reset made is taken back once.
  policy.reset("cy");
  policy.remove("cy");
  EXPECT_FALSE(file().contains("cy"));
}

TEST_F(NewBotPolicyTest, APolicyFailureCreatesNothing) {
  testing::write_file(home_.path() / kExecutionPolicyName, "[]");
  ExecutionPolicyOfNewBots policy(root());
  try {
    create_bot_folder(root(), ana(), policy);
    ADD_FAILURE() << "created";
  } catch (const BotError& e) {
    EXPECT_STREQ(e.what(),
                 "could not read or write the bot's folder: The execution policy is invalid.");
  }
  EXPECT_TRUE(fs::is_empty(root()));
}

}  // namespace
}  // namespace vesk::desktop::bots
