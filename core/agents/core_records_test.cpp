#include "core/agents/core_records.hpp"

#include <gtest/gtest.h>

#include "core/agents/draft_preferences.hpp"
#include "core/agents/harness.hpp"
#include "core/json/json.hpp"

namespace vesk::core::agents {
namespace {

TEST(CoreRecordsTest, JsonForms) {
  EXPECT_EQ(json::to_string(HookInstallState::NotInstalled), R"("notInstalled")");
  EXPECT_EQ(json::to_string(HookInstallState::Partial), R"("partial")");
  EXPECT_EQ(json::from_str<HookInstallState>(R"("error")"), HookInstallState::Error);
  EXPECT_EQ(json::to_string(HubStatus{true, std::nullopt}), R"({"listening":true,"reason":null})");
  EXPECT_EQ(json::to_string(HubStatus{false, "port in use"}),
            R"({"listening":false,"reason":"port in use"})");
  for (const auto& [method, text] : std::vector<std::pair<MergeMethod, std::string>>{
           {MergeMethod::Merge, R"("merge")"}, {MergeMethod::Squash, R"("squash")"},
           {MergeMethod::Rebase, R"("rebase")"}}) {
    EXPECT_EQ(json::to_string(method), text);
    EXPECT_EQ(json::from_str<MergeMethod>(text), method);
  }
  EXPECT_EQ(json::to_string(CheckLog{"log", true}), R"({"text":"log","truncated":true})");
  try {
    json::from_str<CheckLog>(R"({"text":"log"})");
    FAIL();
  } catch (const json::Error& e) {
    EXPECT_EQ(std::string(e.what()), "missing field `truncated` at line 1 column 14");
  }
  EXPECT_EQ(json::to_string(HarnessId::Opencode), R"("opencode")");
  EXPECT_EQ(json::to_string(CommitMessageAgent::Auto), R"("auto")");
  EXPECT_EQ(json::from_str<CommitMessageStyle>(R"("conventional")"), CommitMessageStyle::Conventional);
}

}  // namespace
}  // namespace vesk::core::agents
