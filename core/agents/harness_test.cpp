#include "core/agents/harness.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/bindings.hpp"

namespace vesk::core::agents {
namespace {

TEST(HarnessTable, RowsFollowDeclarationOrder) {
  struct Row {
    HarnessId id;
    const char* json;
    const char* program;
    const char* label;
    const char* yolo;
  };
  const Row rows[] = {
      {HarnessId::Claude, "\"claude\"", "claude", "Claude Code", "--dangerously-skip-permissions"},
      {HarnessId::Codex, "\"codex\"", "codex", "Codex",
       "--dangerously-bypass-approvals-and-sandbox"},
      {HarnessId::Opencode, "\"opencode\"", "opencode", "OpenCode", "--auto"},
      {HarnessId::Omp, "\"omp\"", "omp", "OMP", "--auto-approve"},
  };
  ASSERT_EQ(std::size(rows), kAllHarnesses.size());
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(kAllHarnesses[i], r.id);
    EXPECT_EQ(json::to_string(r.id), r.json);
    EXPECT_EQ(json::from_str<HarnessId>(r.json), r.id);
    EXPECT_EQ(std::string("\"") + std::string(harness_key(r.id)) + "\"", r.json);
    EXPECT_EQ(harness_program(r.id), r.program);
    EXPECT_EQ(harness_label(r.id), r.label);
    EXPECT_EQ(harness_yolo_flag(r.id), r.yolo);
  }
}

TEST(HarnessTable, ParseIgnoresAsciiCaseButNotSpaces) {
  struct Case {
    const char* text;
    std::optional<HarnessId> want;
  };
  const Case cases[] = {
      {"claude", HarnessId::Claude}, {"CODEX", HarnessId::Codex}, {"OpenCode", HarnessId::Opencode},
      {"Omp", HarnessId::Omp},       {"open code", std::nullopt}, {"", std::nullopt},
      {"claude ", std::nullopt},     {" codex", std::nullopt},    {"claudex", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_harness_id(c.text), c.want) << c.text;
}

TEST(HarnessTable, JsonReadsExactNamesOnly) {
  try {
    json::from_str<HarnessId>("\"Claude\"");
    FAIL();
  } catch (const json::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "unknown variant `Claude`, expected one of `claude`, `codex`, `opencode`, `omp` at "
              "line 1 column 8");
  }
}

TEST(HarnessTable, RegisteredWithTheCamelCaseRuleBothWays) {
  json::TypeCollection types;
  types.ref<HarnessId>();
  const json::Registration* reg = types.find("vesk_core::agents::harness::HarnessId");
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg->rules.rename_for_writing, json::Rename::Camel);
  EXPECT_EQ(reg->rules.rename_for_reading, json::Rename::Camel);
}

TEST(HarnessTest, ResumeArguments) {
  using Args = std::array<std::string, 2>;
  EXPECT_EQ(harness_resume_args(HarnessId::Claude, "abc"), (Args{"--resume", "abc"}));
  EXPECT_EQ(harness_resume_args(HarnessId::Codex, " id "), (Args{"resume", " id "}));
  EXPECT_EQ(harness_resume_args(HarnessId::Opencode, "s1"), (Args{"--session", "s1"}));
  EXPECT_EQ(harness_resume_args(HarnessId::Omp, ""), (Args{"--resume", ""}));
}

}  // namespace
}  // namespace vesk::core::agents
