// The `SKILL.md` front matter reader, the skill name rule and the written form.
#include "desktop/bots/home/skill_manifest.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

TEST(SkillFrontMatter, ReadsTheBlockBetweenTwoFenceLines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<FrontMatterEntry> entries;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"no fence", "name: a\nbody\n", {}, "name: a\nbody\n"},
      {"no closing fence", "---\nname: a\n", {}, "---\nname: a\n"},
      {"folded value",
       "---\ndescription: >\n  first\n  second\n---\nx",
       {{"description", "first second"}},
       "x\n"},
      {"fence with trailing blanks", "---  \nname: a\n---\t\n", {{"name", "a"}}, "\n"},
      {"indented fence", "  ---\nname: a\n---\n", {}, "  ---\nname: a\n---\n"},
      {"inner quotes kept",
       "---\ndescription: \"say \\\"hi\\\"\"\n---\n",
       {{"description", "say \\\"hi\\\""}},
       "\n"},
      {"single quotes", "---\nname: 'a'\nx: '\n---\n", {{"name", "a"}, {"x", "'"}}, "\n"},
      {"crlf lines", "---\r\nname: a\r\n---\r\none\r\ntwo\r\n", {{"name", "a"}}, "one\ntwo\n"},
      {"lines without colon skipped", "---\n\nplain\nk : v : w\n---\n", {{"k", "v : w"}}, "\n"},
      {"continuation before any entry", "---\n  lost\nk: v\n---\n", {{"k", "v"}}, "\n"},
  };
  for (const Case& c : cases) {
    const FrontMatter parsed = parse_front_matter(c.text);
    EXPECT_EQ(parsed.entries, c.entries) << c.name;
    EXPECT_EQ(parsed.body, c.body) << c.name;
  }
}

TEST(SkillFrontMatter, OnlyTheFirstEntryOfAKeyCounts) {
  const std::vector<FrontMatterEntry> entries = {{"name", ""}, {"name", "b"}, {"description", "d"}};
  EXPECT_EQ(front_matter_value(entries, "name"), std::nullopt);
  EXPECT_EQ(front_matter_value(entries, "description"), "d");
  EXPECT_EQ(front_matter_value(entries, "Description"), std::nullopt);
}

TEST(SkillName, FollowsTheRule) {
  for (const std::string& name :
       std::vector<std::string>{"a", "-", "a-b-", "x9", std::string(64, 'z')}) {
    EXPECT_TRUE(is_valid_skill_name(name)) << name;
  }
  for (const std::string& name :
       std::vector<std::string>{"", "A", "a_b", "a.b", "a b", "é", std::string(65, 'z')}) {
    EXPECT_FALSE(is_valid_skill_name(name)) << name;
  }
}

TEST(SkillManifestText, WritesNameAndQuotedDescriptionAndReadsBack) {
  EXPECT_EQ(skill_manifest_text({"s", "say \"hi\"\tnow é", "\n"}),
            "---\nname: s\ndescription: \"say \\\"hi\\\"\\tnow é\"\n---\n\n");
  vesk::testing::TempDir dir;
  vesk::testing::write_file(dir / "SKILL.md",
                            "---\nname: s\nother: x\ndescription: a \"b\"\n---\n");
  const HeldFolder held = open_held_root(dir.path());
  const SkillManifest read = read_skill_manifest(held, std::nullopt);
  EXPECT_EQ(read, (SkillManifest{"s", "a \"b\"", "\n"}));
  write_skill_manifest(held, read);
  EXPECT_EQ(vesk::testing::read_file(dir / "SKILL.md"),
            "---\nname: s\ndescription: \"a \\\"b\\\"\"\n---\n\n");
  // Only the outer quotes go, so the escapes stay in the value read back.
  EXPECT_EQ(read_skill_manifest(held, std::nullopt).description, "a \\\"b\\\"");
}

}  // namespace
}  // namespace vesk::desktop::bots
