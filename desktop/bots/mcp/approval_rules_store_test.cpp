#include "desktop/bots/mcp/approval_rules_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using core::agent_forms::RuleMode;
using testing::read_file;
using testing::write_file;

class ApprovalRulesStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "home" / std::string(kApprovalRulesFileName); }
  testing::TempDir dir_;
  ApprovalRulesStore store_{file()};
};

TEST_F(ApprovalRulesStoreTest, SettingRulesWritesTheSortedCompactFile) {
  EXPECT_TRUE(std::get<ApprovalRules>(store_.read()).empty());
  ASSERT_FALSE(store_.set_rule("b2", "zeta", {RuleMode::All, {}}));
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(file()), R"({"b2":{"zeta":"all"}})");

  ASSERT_FALSE(store_.set_rule("b1", "fs", {RuleMode::Tools, {"write_file", "read"}}));
  ASSERT_FALSE(store_.set_rule("b2", "alpha", {RuleMode::All, {}}));
  EXPECT_EQ(read_file(file()),
            R"({"b1":{"fs":["read","write_file"]},"b2":{"alpha":"all","zeta":"all"}})");
  auto of_b1 = std::get<BotApprovalRules>(store_.rules_of_bot("b1"));
  EXPECT_EQ(of_b1.at("fs"), (ApprovalRule{RuleMode::Tools, {"read", "write_file"}}));
  EXPECT_TRUE(std::get<BotApprovalRules>(store_.rules_of_bot("nobody")).empty());

  ASSERT_FALSE(store_.set_rule("b1", "fs", {RuleMode::None, {}}));
  EXPECT_EQ(read_file(file()), R"({"b2":{"alpha":"all","zeta":"all"}})");
  ASSERT_FALSE(store_.set_rule("b2", "alpha", {RuleMode::None, {}}));
  ASSERT_FALSE(store_.set_rule("b2", "zeta", {RuleMode::None, {}}));
  EXPECT_EQ(read_file(file()), "{}");
}

TEST_F(ApprovalRulesStoreTest, FileTable) {
  std::string seventy = "[";
  for (int i = 0; i < 70; ++i) seventy += (i ? ",\"t" : "\"t") + std::to_string(i % 64) + "\"";
  seventy += "]";
  std::string sixty_five = "[";
  for (int i = 0; i < 65; ++i) sixty_five += (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
  sixty_five += "]";
  struct Case {
    std::string text;
    bool readable;
  };
  const Case cases[] = {
      {" { \"b\" : { \"s\" : \"all\" , \"e\" : [ ] } , \"c\" : { } } ", true},
      {R"({"b":{"s":"ALL"}})", false},
      {R"({"b":{"s":true}})", false},
      {R"({"b":{"s":[1]}})", false},
      {R"({"b":{"s":["has space"]}})", false},
      {R"({"b":{"s":[")" + std::string(129, 'x') + R"("]}})", false},
      {R"({"b":{"s":[")" + std::string(128, 'x') + R"("]}})", true},
      {R"({"b":{"s":)" + sixty_five + "}}", false},
      {R"({"b":{"s":)" + seventy + "}}", true},
      {R"({"b":[]})", false},
      {R"([])", false},
      {R"({"b":{}} x)", false},
      {"{\"b\":{\"s\":[\"\xff\"]}}", false},
  };
  for (const Case& c : cases) {
    write_file(file(), c.text);
    auto read = store_.read();
    EXPECT_EQ(std::holds_alternative<ApprovalRules>(read), c.readable) << c.text;
    if (!c.readable) {
      auto error = store_.set_rule("b", "s", {RuleMode::All, {}});
      ASSERT_TRUE(error) << c.text;
      EXPECT_EQ(approval_rules_error_text(*error),
                "the approval rules file cannot be read, so the rules cannot be changed until "
                "it is fixed or removed");
      EXPECT_EQ(read_file(file()), c.text);
    }
  }

  write_file(file(), R"({"c":{},"b":{"z":)" + seventy + R"(,"e":[]}})");
  ASSERT_FALSE(store_.set_rule("b", "a", {RuleMode::All, {}}));
  std::string sorted;
  std::set<std::string> names;
  for (int i = 0; i < 64; ++i) names.insert("t" + std::to_string(i));
  for (const std::string& name : names) sorted += (sorted.empty() ? "\"" : ",\"") + name + "\"";
  EXPECT_EQ(read_file(file()), R"({"b":{"a":"all","z":[)" + sorted + R"(]},"c":{}})");
}

TEST_F(ApprovalRulesStoreTest, TwoThreadsSettingRulesLoseNothing) {
  constexpr int kEach = 40;
  auto writer = [this](const std::string& bot) {
    for (int i = 0; i < kEach; ++i)
      ASSERT_FALSE(store_.set_rule(bot, "s" + std::to_string(i), {RuleMode::All, {}}));
  };
  std::thread first(writer, "one");
  std::thread second(writer, "two");
  first.join();
  second.join();
  auto rules = std::get<ApprovalRules>(store_.read());
  EXPECT_EQ(rules["one"].size(), size_t(kEach));
  EXPECT_EQ(rules["two"].size(), size_t(kEach));
}

TEST_F(ApprovalRulesStoreTest, FailedSaveKeepsTheOldFile) {
  ASSERT_FALSE(store_.set_rule("b", "s", {RuleMode::All, {}}));
  ASSERT_EQ(::chmod(file().parent_path().c_str(), 0500), 0);
  auto error = store_.set_rule("b", "t", {RuleMode::All, {}});
  ::chmod(file().parent_path().c_str(), 0700);
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ApprovalRulesError::Kind::SaveFailed);
  EXPECT_TRUE(approval_rules_error_text(*error).starts_with("could not save the approval rules: "));
  EXPECT_EQ(read_file(file()), R"({"b":{"s":"all"}})");
}

}  // namespace
}  // namespace vesk::desktop::bots
