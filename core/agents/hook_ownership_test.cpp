#include "core/agents/hook_ownership.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "core/agents/hook_install_status.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

TEST(HookOwnership, WritesSortedEntriesAndDropsEmptyOnes) {
  testing::TempDir home;
  const auto record = home / "hook-ownership.json";
  record_hook_ownership(record, "/z/settings.json", Owned{{"'/a' --agent-hook claude"}, {"Bash(/a --cli *)"}});
  record_hook_ownership(record, "/b/hooks.json", Owned{{"'/a' --agent-hook codex"}, {}});
  EXPECT_EQ(testing::read_file(record),
            "{\n"
            "  \"/b/hooks.json\": {\n"
            "    \"commands\": [\n"
            "      \"'/a' --agent-hook codex\"\n"
            "    ],\n"
            "    \"rules\": []\n"
            "  },\n"
            "  \"/z/settings.json\": {\n"
            "    \"commands\": [\n"
            "      \"'/a' --agent-hook claude\"\n"
            "    ],\n"
            "    \"rules\": [\n"
            "      \"Bash(/a --cli *)\"\n"
            "    ]\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(owned_entries_for(record, "/z/settings.json", "new", "rule"),
            (Owned{{"'/a' --agent-hook claude", "new"}, {"Bash(/a --cli *)", "rule"}}));
  EXPECT_EQ(owned_entries_for(record, "/other", std::nullopt, std::nullopt), Owned{});
  record_hook_ownership(record, "/z/settings.json", Owned{});
  record_hook_ownership(record, "/b/hooks.json", Owned{});
  EXPECT_EQ(testing::read_file(record), "{}\n");
}

TEST(HookOwnership, ReadsTheAcceptedFormsAndSetsBrokenRecordsAside) {
  testing::TempDir home;
  const auto record = home / "hook-ownership.json";
  testing::write_file(record, R"({"/a": [["c1"], ["r1"]], "/b": {"commands": ["c2"], "extra": 1}})");
  const OwnershipRecord read = read_hook_ownership(record);
  EXPECT_EQ(read.at("/a"), (Owned{{"c1"}, {"r1"}}));
  EXPECT_EQ(read.at("/b"), (Owned{{"c2"}, {}}));

  for (const char* broken : {"{not json", R"({"/a": 5})", R"({"/a": {}} trailing)",
                             R"({"/a": {"commands": [], "commands": ["c"]}})", R"({"/a": [["c"]]})",
                             "{\"/a\xff\": {\"commands\": [\"c\"]}}"}) {
    testing::write_file(record, broken);
    EXPECT_TRUE(read_hook_ownership(record).empty()) << broken;
    record_hook_ownership(record, "/new", Owned{{"c"}, {}});
    EXPECT_EQ(testing::read_file(home / "hook-ownership.json.bad"), broken);
    EXPECT_EQ(read_hook_ownership(record).size(), 1u) << broken;
  }
}

TEST(HookOwnership, AReadFailureIsNotAnEmptyRecord) {
  testing::TempDir home;
  // A folder where the record should be: reading fails with an error other than "missing".
  std::filesystem::create_directories(home / "hook-ownership.json");
  EXPECT_THROW(read_hook_ownership(home / "hook-ownership.json"), HookInstallError);
  EXPECT_THROW(record_hook_ownership(home / "hook-ownership.json", "/a", Owned{{"c"}, {}}),
               HookInstallError);
  EXPECT_TRUE(read_hook_ownership(home / "missing.json").empty());
}

TEST(HookOwnership, ConcurrentUpdatesKeepEveryEntry) {
  testing::TempDir home;
  const auto record = home / "hook-ownership.json";
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      record_hook_ownership(record, "/file" + std::to_string(i), Owned{{"c"}, {}});
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(read_hook_ownership(record).size(), 8u);
}

}  // namespace
}  // namespace vesk::core::agents
