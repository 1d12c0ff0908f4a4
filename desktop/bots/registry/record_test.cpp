#include "desktop/bots/registry/record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::desktop::bots {
namespace {

TEST(BotRecord, WritesTheDefaultAndAFullRecordInTheirStoredForm) {
  EXPECT_EQ(bot_json_text(BotSettings{}),
            "{\n"
            "  \"name\": \"Ivra\",\n"
            "  \"color\": \"rose\",\n"
            "  \"provider\": \"claude\",\n"
            "  \"model\": null,\n"
            "  \"approvalMode\": \"ask\",\n"
            "  \"team\": null,\n"
            "  \"projects\": [],\n"
            "  \"commands\": []\n"
            "}");
  BotSettings full;
  full.name = "Ana";
  full.title = "Helper";
  full.color = "sky";
  full.provider = "chatgpt";
  full.model = "m-1";
  full.approval_mode = ApprovalMode::Autonomous;
  full.team = "core";
  full.default_project_id = "p1";
  full.projects = {{"p1", "One"}};
  full.commands = {"make test"};
  full.repos = {{"old", "Old"}};
  EXPECT_EQ(bot_json_text(full),
            "{\n"
            "  \"name\": \"Ana\",\n"
            "  \"title\": \"Helper\",\n"
            "  \"color\": \"sky\",\n"
            "  \"provider\": \"chatgpt\",\n"
            "  \"model\": \"m-1\",\n"
            "  \"approvalMode\": \"autonomous\",\n"
            "  \"team\": \"core\",\n"
            "  \"defaultProjectId\": \"p1\",\n"
            "  \"projects\": [\n"
            "    {\n"
            "      \"id\": \"p1\",\n"
            "      \"name\": \"One\"\n"
            "    }\n"
            "  ],\n"
            "  \"commands\": [\n"
            "    \"make test\"\n"
            "  ]\n"
            "}");
  full.repos.clear();
  EXPECT_EQ(parse_bot_json(bot_json_text(full)), full);
}

TEST(BotRecord, ReadsStrictlyWithDefaultsForMissingKeys) {
  struct Case {
    const char* text;
    bool readable;
  };
  const Case cases[] = {
      {"{}", true},
      {" {\"folder\": [1, {\"x\": null}], \"title\": null} \n", true},
      {"[\"x\"]", true},
      {"{\"name\": null}", false},
      {"{\"name\": \"a\", \"name\": \"b\"}", false},
      {"{} x", false},
      {"{\"approvalMode\": \"Ask\"}", false},
      {"{\"approvalMode\": \"manual\"}", false},
      {"{\"projects\": [{\"id\": \"a\"}]}", false},
      {"{\"commands\": null}", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.readable) {
      EXPECT_THROW(parse_bot_json(c.text), core::json::Error);
      continue;
    }
    const BotSettings read = parse_bot_json(c.text);
    BotSettings expected;
    if (std::string(c.text) == "[\"x\"]") expected.name = "x";
    EXPECT_EQ(read, expected);
  }
}

TEST(BotRecord, FoldsTheOlderGrantListsOnlyIntoAFileWithoutProjects) {
  const std::string older =
      R"("repos": [{"id": "a", "name": "A"}], "workers": [{"id": "a", "name": "A2"}, {"id": "b", "name": "B"}])";
  const BotSettings folded = parse_bot_json("{" + older + "}");
  EXPECT_EQ(folded.projects, (std::vector<Grant>{{"a", "A"}, {"b", "B"}}));
  EXPECT_TRUE(folded.repos.empty() && folded.workers.empty());
  EXPECT_EQ(bot_json_text(folded).find("repos"), std::string::npos);
  EXPECT_TRUE(parse_bot_json("{\"projects\": [], " + older + "}").projects.empty());
  EXPECT_THROW(parse_bot_json("{\"projects\": null, " + older + "}"), core::json::Error);

  // The positional form holds the older lists only after `projects`, so they never fold in, and
  // such a file reads.
  const std::string grant = R"([{"id":"p1","name":"One"}])";
  const std::string head = R"(["x",null,"rose","claude",null,"ask",null,null)";
  EXPECT_EQ(parse_bot_json(head + ",[],[]," + grant + "]").projects, std::vector<Grant>{});
  EXPECT_EQ(parse_bot_json(head + ",[],[],[]," + grant + "]").projects, std::vector<Grant>{});
  EXPECT_EQ(parse_bot_json(head + "," + grant + ",[],[]," + grant + "]").projects,
            (std::vector<Grant>{{"p1", "One"}}));
}

TEST(BotRecord, SummaryNamesABlankBotByItsId) {
  BotSettings settings;
  settings.name = "  ";
  settings.model = "m";
  EXPECT_EQ(bot_summary("ana", settings),
            (BotSummary{"ana", "ana", "rose", "claude", std::string("m"), std::nullopt}));
  EXPECT_EQ(
      core::json::to_string(bot_summary("ana", BotSettings{})),
      R"({"id":"ana","name":"Ivra","color":"rose","provider":"claude","model":null,"team":null})");
}

}  // namespace
}  // namespace vesk::desktop::bots
