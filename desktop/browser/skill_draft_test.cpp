// Saving a reviewed recording as a skill into a real bot folder.
#include "desktop/browser/skill_draft.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/ipc/ipc_error.hpp"
#include "testing/hostile_git.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::browser {
namespace {

namespace fs = std::filesystem;
using vesk::testing::read_file;
using vesk::testing::thrown;
using vesk::testing::write_file;

const std::string kBadName =
    "a skill name is lowercase letters, digits and hyphens, up to 64 characters";
const std::string kBadDescription = "a skill needs a description of 1 to 1024 characters";
const std::string kBadSteps = "the steps are empty or longer than 64 KB";

class SkillDraftTest : public ::testing::Test {
 protected:
  SkillDraftTest() { write_file(home_ / "bots" / "b" / "bot.json", "{}"); }
  fs::path root() const { return home_ / "bots"; }
  std::vector<std::string> staged() const {
    std::vector<std::string> names;
    const fs::path drafts = root() / "b" / ".skill-drafts";
    if (!fs::exists(drafts)) return names;
    for (const auto& entry : fs::directory_iterator(drafts)) names.push_back(entry.path().string());
    return names;
  }
  template <class F>
  std::pair<ipc::IpcErrorKind, std::string> failure(F&& action) {
    const ipc::AppError error = thrown<ipc::AppError>(std::forward<F>(action));
    return {error.kind(), error.what()};
  }

  vesk::testing::TempDir home_;
  vesk::testing::ScopedEnv home_variable_{"VESK_HOME", home_.path().string()};
};

TEST_F(SkillDraftTest, TheTabsOwnBotOrTheChosenOneKeepsTheSkill) {
  const PageOwner worktree = page_owner::Workspace{"/w"};
  const PageOwner bot = page_owner::Bot{"b"};
  EXPECT_EQ(failure([&] { choose_skill_bot(worktree, std::nullopt); }),
            std::pair(ipc::IpcErrorKind::InvalidBot,
                      std::string("choose the bot that keeps this skill")));
  EXPECT_EQ(
      failure([&] { choose_skill_bot(bot, "c"); }),
      std::pair(ipc::IpcErrorKind::InvalidBot,
                std::string("this tab belongs to another bot, so its skill goes to that bot")));
  EXPECT_EQ(choose_skill_bot(worktree, "c"), "c");
  EXPECT_EQ(choose_skill_bot(bot, "b"), "b");
  EXPECT_EQ(choose_skill_bot(bot, std::nullopt), "b");
}

TEST_F(SkillDraftTest, ChecksTheTextsBeforeWriting) {
  const std::string body = "# Browser steps\n\n1. Open example.com\n";
  const std::vector<std::pair<SkillDraft, std::string>> cases{
      {{"Sign-in", "d", body}, kBadName},
      {{"sign_in", "d", body}, kBadName},
      {{std::string(65, 'a'), "d", body}, kBadName},
      {{"", "d", body}, kBadName},
      {{"s", "   ", body}, kBadDescription},
      {{"s", std::string(1025, 'd'), body}, kBadDescription},
      {{"s", "d", "\n\n\n"}, kBadSteps},
      {{"s", "d", std::string(65'537, 'x')}, kBadSteps},
  };
  for (const auto& [draft, message] : cases) {
    EXPECT_EQ(failure([&] { write_skill_draft(root(), "b", draft); }),
              std::pair(ipc::IpcErrorKind::InvalidBot, message))
        << draft.name << " / " << draft.description.size() << " / " << draft.body.size();
  }
  EXPECT_EQ(failure([&] {
              write_skill_draft(root(), "nobody", {"s", "d", body});
            }).first,
            ipc::IpcErrorKind::InvalidBot);
  EXPECT_FALSE(fs::exists(root() / "b" / ".skill-drafts"));
}

TEST(SkillDraftText, FrontMatterThenTheBodyAsReceived) {
  EXPECT_EQ(skill_draft_text({"sign-in", "  Signs \"in\"\nquickly ", "Steps"}),
            "---\nname: sign-in\ndescription: \"Signs \\\"in\\\"\\nquickly\"\n---\nSteps");
}

TEST_F(SkillDraftTest, InstallsTheDraftAndRefusesTheSameNameAgain) {
  const std::string name(64, 'a');
  const std::string body = "# Browser steps\n\n1. Open example.com\n\nEdited.\n";
  const auto skills = write_skill_draft(root(), "b", {name, "  Signs in quickly ", body});
  ASSERT_EQ(skills.size(), 1u);
  EXPECT_EQ(skills[0].name, name);
  EXPECT_EQ(skills[0].description, "Signs in quickly");
  EXPECT_EQ(read_file(root() / "b" / ".claude" / "skills" / name / "SKILL.md"),
            skill_draft_text({name, "Signs in quickly", body}));
  EXPECT_EQ(staged(), std::vector<std::string>{});

  EXPECT_EQ(failure([&] {
              write_skill_draft(root(), "b", {name, "again", body});
            }),
            std::pair(ipc::IpcErrorKind::InvalidBot,
                      std::string("the bot already has a skill with that name")));
  EXPECT_EQ(staged(), std::vector<std::string>{});
  EXPECT_EQ(write_skill_draft(root(), "b", {"sign-in-2", "d", body}).size(), 2u);
}

// A ".skill-drafts" link the bot planted in its folder is not followed: nothing is made or
// removed where it points.
TEST_F(SkillDraftTest, ADraftsLinkInTheBotFolderIsNotFollowed) {
  const fs::path outside = home_ / "outside";
  fs::create_directories(outside / "kept");
  fs::create_directory_symlink(outside, root() / "b" / ".skill-drafts");
  const auto [kind, text] = failure([&] {
    write_skill_draft(root(), "b", {"sign-in", "d", "# Steps\n"});
  });
  EXPECT_EQ(kind, ipc::IpcErrorKind::FileSystem);
  EXPECT_TRUE(text.starts_with("the skill draft could not be written: ")) << text;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(outside)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"kept"});
  EXPECT_TRUE(fs::is_symlink(root() / "b" / ".skill-drafts"));
  EXPECT_FALSE(fs::exists(root() / "b" / ".claude" / "skills" / "sign-in"));
}

}  // namespace
}  // namespace vesk::desktop::browser
