// The owner's trigger permissions on real files: the authority file and the private-file rules,
// skill references in instructions, installed skills, and the one admitted check or publisher.
#include "desktop/bots/triggers/permissions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/bots/home/skill_manifest.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using vesk::testing::failure_text;
using vesk::testing::write_file;

const std::string kCheck =
    R"({"name":"unit","bot":"ana","sourceId":"c1","repositoryId":7,)"
    R"("profile":{"projectId":"p1","worktree":"/w","argv":["make","test"]}})";

TEST(TriggerPermissions, ReadsTheAuthorityFileUnderThePrivateFileRules) {
  const vesk::testing::TempDir root;
  const fs::path file = root.path() / kTriggerAuthorityName;
  EXPECT_EQ(read_trigger_authority(root.path()), Authority{});

  write_file(file, R"({"checks":[)" + kCheck + R"(],"publishers":[]})");
  EXPECT_EQ(read_trigger_authority(root.path()).checks.at(0).profile.argv,
            (std::vector<std::string>{"make", "test"}));

  struct Case {
    std::string name;
    std::function<void()> make;
    std::string_view failure;
  };
  const fs::path elsewhere = root.path() / "elsewhere.json";
  write_file(elsewhere, "{}");
  const Case cases[] = {
      {"unknown key", [&] { write_file(file, R"({"checks":[],"extra":1})"); }, kAuthorityInvalid},
      {"no lists", [&] { write_file(file, "{}"); }, kAuthorityInvalid},
      {"no publishers", [&] { write_file(file, R"({"checks":[]})"); }, kAuthorityInvalid},
      {"missing field",
       [&] { write_file(file, R"({"checks":[{"name":"unit","bot":"ana","sourceId":"c1"}]})"); },
       kAuthorityInvalid},
      {"text repository id",
       [&] {
         std::string text = kCheck;
         text.replace(text.find("7"), 1, "\"7\"");
         write_file(file, R"({"checks":[)" + text + "]}");
       },
       kAuthorityInvalid},
      {"too large", [&] { write_file(file, std::string(kRunnerPrivateFileLimit + 1, ' ')); },
       kRunnerFileUnreadable},
      {"a folder", [&] { fs::create_directory(file); }, kRunnerFileUnreadable},
      {"a link", [&] { fs::create_symlink(elsewhere, file); }, kRunnerFileUnreadable},
  };
  for (const Case& c : cases) {
    fs::remove_all(file);
    c.make();
    EXPECT_EQ(failure_text<TriggerRefusal>([&] { read_trigger_authority(root.path()); }), c.failure)
        << c.name;
  }
  fs::remove_all(file);
  const std::string empty = R"({"checks":[],"publishers":[]})";
  write_file(file, std::string(kRunnerPrivateFileLimit - empty.size(), ' ') + empty);
  EXPECT_EQ(read_trigger_authority(root.path()), Authority{});
}

TEST(TriggerPermissions, CollectsSkillReferencesFromInstructions) {
  using Names = std::vector<std::string>;
  struct Case {
    std::optional<std::string> skill;
    std::string instructions;
    std::variant<Names, std::string_view> expected;
  };
  const Case cases[] = {
      {std::nullopt, "Run (skill://lint) first, then skil://deploy.", Names{"lint", "deploy"}},
      {std::nullopt, "skill://a skill://a\u2003skill://a\tskill://a", Names{"a"}},
      {"review", "[skill://lint], skill://review!", Names{"review", "lint"}},
      {std::nullopt, "skill://a skill://b skill://c skill://d", Names{"a", "b", "c", "d"}},
      {std::nullopt, "skill://a skill://b skill://c skill://d skill://e", kSkillNamesRefused},
      {std::nullopt, "use skill://Lint", kSkillNamesRefused},
      {std::nullopt, "use skill://.", kSkillNamesRefused},
      {"bad name", "", kSkillNamesRefused},
      {std::nullopt, "no references, not even skills://x or xskill://y", Names{}},
  };
  for (const Case& c : cases) {
    if (const auto* names = std::get_if<Names>(&c.expected)) {
      EXPECT_EQ(collect_trigger_skill_names(c.skill, c.instructions), *names) << c.instructions;
    } else {
      EXPECT_EQ(failure_text<TriggerRefusal>(
                    [&] { collect_trigger_skill_names(c.skill, c.instructions); }),
                std::get<std::string_view>(c.expected))
          << c.instructions;
    }
  }
}

TEST(TriggerPermissions, ReferencedSkillsMustBeEnabledOnTheBot) {
  const vesk::testing::TempDir root;
  const fs::path bot = root.path() / "ana";
  const auto install = [&](std::string_view folder, std::string_view name) {
    write_file(bot / ".claude" / folder / name / "SKILL.md",
               skill_manifest_text({std::string(name), "does things", "Lint steps.\n"}));
  };
  fs::create_directories(bot);
  const HeldFolder held = open_held_root(bot);
  // No reference: the bot's skills are not read, so a bot without any passes.
  EXPECT_TRUE(check_trigger_skills_enabled(std::nullopt, "plain", held).empty());
  EXPECT_EQ(failure_text<TriggerRefusal>(
                [&] { check_trigger_skills_enabled(std::nullopt, "skill://lint", held); }),
            kSkillNotEnabled);

  install("skills", "lint");
  install("inactive-skills", "deploy");
  EXPECT_EQ(check_trigger_skills_enabled(std::nullopt, "skill://lint", held),
            std::vector<std::string>{"lint"});
  EXPECT_NE(load_trigger_skill(held, "lint").find("Lint steps."), std::string::npos);
  for (const std::string name : {"deploy", "missing"}) {
    EXPECT_EQ(failure_text<TriggerRefusal>(
                  [&] { check_trigger_skills_enabled(std::nullopt, "skill://" + name, held); }),
              kSkillNotEnabled);
    EXPECT_EQ(failure_text<TriggerRefusal>([&] { load_trigger_skill(held, name); }),
              kSkillNotEnabled);
  }
  // The skill is read through a copy made with the checks of a skill brought in: a link in its
  // folder, or a file past 2 MiB beside its manifest, refuses it.
  fs::create_symlink(bot / ".claude" / "skills" / "lint" / "SKILL.md",
                     bot / ".claude" / "skills" / "lint" / "notes.md");
  EXPECT_EQ(failure_text<TriggerRefusal>([&] { load_trigger_skill(held, "lint"); }),
            kSkillNotEnabled);
  fs::remove(bot / ".claude" / "skills" / "lint" / "notes.md");
  write_file(bot / ".claude" / "skills" / "lint" / "big.txt", std::string(2 * 1024 * 1024, 'x'));
  EXPECT_EQ(failure_text<TriggerRefusal>([&] { load_trigger_skill(held, "lint"); }),
            kSkillNotEnabled);
  fs::remove(bot / ".claude" / "skills" / "lint" / "big.txt");
  EXPECT_NE(load_trigger_skill(held, "lint").find("Lint steps."), std::string::npos);
}

TEST(TriggerPermissions, OnlyExactlyOneMatchingEntryIsUsed) {
  const CheckProfile profile{"p1", "/w", {"make"}};
  const AdmittedCheck unit{"unit", "ana", "c1", 7, profile};
  std::vector<AdmittedCheck> checks{unit,
                                    {"unit", "bea", "c1", 7, profile},
                                    {"unit", "ana", "c2", 7, profile},
                                    {"unit", "ana", "c1", 8, profile},
                                    {"lint", "ana", "c1", 7, profile}};
  EXPECT_EQ(find_trigger_tool_record(checks, "unit", "ana", "c1", 7), unit);
  EXPECT_EQ(find_trigger_tool_record(checks, "Unit", "ana", "c1", 7), std::nullopt);
  checks.push_back(unit);
  EXPECT_EQ(find_trigger_tool_record(checks, "unit", "ana", "c1", 7), std::nullopt);

  const AdmittedPublisher app{"ana", "c1", 7, 11, 12, "/keys/app.pem"};
  std::vector<AdmittedPublisher> publishers{app, {"ana", "c1", 8, 11, 12, "/keys/app.pem"}};
  EXPECT_EQ(find_admitted_publisher(publishers, "ana", "c1", 7), app);
  EXPECT_EQ(find_admitted_publisher(publishers, "ana", "c2", 7), std::nullopt);
  publishers.push_back(app);
  EXPECT_EQ(find_admitted_publisher(publishers, "ana", "c1", 7), std::nullopt);
}

}  // namespace
}  // namespace vesk::desktop::bots
