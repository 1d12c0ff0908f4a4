// Skill folders of a real bot folder: staging under the limits, the digest against Python's
// hashlib, review and install, enabling and disabling, and links planted on the way.
#include "desktop/bots/home/skills.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bots/home/engine_install_guard.hpp"
#include "desktop/bots/home/skill_manifest.hpp"
#include "desktop/bots/home/skill_staging.hpp"
#include "desktop/bots/registry/error.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using vesk::testing::failure_text;
using vesk::testing::read_file;
using vesk::testing::write_file;

const std::string kNotASkill =
    "that folder is not a skill: it needs a SKILL.md with a name and a description";
const std::string kLink = "the skill has a link, which Vesk does not copy";
const std::string kTooLarge = "a skill can have up to 200 files and 2 MB";
const std::string kExists = "the bot already has a skill with that name";
const std::string kNoSkill = "the bot has no skill with that name";
const std::string kFolder = "could not read or write the bot's folder: ";
const std::string kChanged =
    "the configuration request is invalid: the skill changed after the request; ask again";

std::string markdown(std::string_view name, std::string_view description = "does things") {
  return skill_manifest_text({std::string(name), std::string(description), "Steps.\n"});
}

template <class F>
std::string error_of(F&& action) {
  return failure_text<BotError>(std::forward<F>(action));
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Python's own walk and hashlib over a folder: the digest, then the file names in order.
std::string python_digest(const fs::path& folder, const fs::path& script) {
  write_file(script, R"(import hashlib, os, struct, sys
root = sys.argv[1]
files = []
for path, _, names in os.walk(root):
    for name in names:
        files.append(os.path.relpath(os.path.join(path, name), root).split(os.sep))
files.sort(key=lambda parts: [p.encode() for p in parts])
digest = hashlib.sha256()
for parts in files:
    name = "/".join(parts).encode()
    data = open(os.path.join(root, *parts), "rb").read()
    digest.update(struct.pack("<Q", len(name)) + name + struct.pack("<Q", len(data)) + data)
print(digest.hexdigest())
for parts in files:
    print("/".join(parts))
)");
  const std::string command = "python3 '" + script.string() + "' '" + folder.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(python3 did not start)";
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

class Skills : public ::testing::Test {
 protected:
  Skills() {
    write_file(home_ / "bots" / "b" / "bot.json", "{}");
    if (const char* old = std::getenv("VESK_HOME")) saved_home_ = old;
    ::setenv("VESK_HOME", home_.path().c_str(), 1);
  }
  ~Skills() override {
    if (saved_home_) {
      ::setenv("VESK_HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("VESK_HOME");
    }
  }

  fs::path root() const { return home_ / "bots"; }
  fs::path bot_path() const { return root() / "b"; }
  HeldFolder bot() const { return bot_folder_for_chat(root(), "b"); }
  fs::path enabled() const { return bot_path() / ".claude" / "skills"; }
  fs::path disabled() const { return bot_path() / ".claude" / "inactive-skills"; }
  // A skill source folder outside the home folder, with its `SKILL.md` in the written form.
  fs::path source(std::string_view folder, std::string_view name,
                  std::string_view description = "does things") {
    const fs::path path = outside_ / std::string(folder);
    write_file(path / "SKILL.md", markdown(name, description));
    return path;
  }
  // Every scratch folder is gone again.
  void expect_no_scratch() const {
    EXPECT_EQ(names_in(home_ / "scratch"), std::vector<std::string>{});
  }

  vesk::testing::TempDir home_;
  vesk::testing::TempDir outside_;
  std::optional<std::string> saved_home_;
};

TEST_F(Skills, StagingKeepsToTheLimits) {
  const auto many = [&](std::string_view folder, int files, std::string_view sub = "") {
    const fs::path path = source(folder, "many");
    for (int i = 0; i < files; ++i)
      write_file(path / std::string(sub) / ("f" + std::to_string(i)), "x");
    return path;
  };
  const auto sized = [&](std::string_view folder, size_t extra) {
    const fs::path path = source(folder, "sized");
    write_file(path / "big", std::string(kSkillByteLimit - markdown("sized").size() + extra, 'b'));
    return path;
  };
  const fs::path markdown_link = source("markdown-link", "x");
  fs::rename(markdown_link / "SKILL.md", outside_ / "real.md");
  fs::create_symlink(outside_ / "real.md", markdown_link / "SKILL.md");
  const fs::path folder_link = source("folder-link", "x");
  fs::create_directories(folder_link / "a");
  fs::create_directory_symlink(outside_.path(), folder_link / "a" / "out");
  const fs::path hard_link = source("hard-link", "x");
  write_file(outside_ / "secret", "s");
  fs::create_hard_link(outside_ / "secret", hard_link / "secret");
  const fs::path pipe = source("pipe", "x");
  ASSERT_EQ(::mkfifo((pipe / "pipe").c_str(), 0600), 0);
  const fs::path markdown_folder = outside_ / "markdown-folder";
  fs::create_directories(markdown_folder / "SKILL.md");
  const fs::path no_markdown = outside_ / "no-markdown";
  write_file(no_markdown / "README.md", "x");
  const fs::path huge_markdown = outside_ / "huge-markdown";
  write_file(huge_markdown / "SKILL.md", markdown("huge") + std::string(kSkillByteLimit, ' '));
  const fs::path unnamed = outside_ / "unnamed";
  write_file(unnamed / "SKILL.md", "---\ndescription: d\n---\n");
  const fs::path upper = outside_ / "Upper";
  write_file(upper / "SKILL.md", "---\ndescription: d\n---\n");

  struct Case {
    const char* name;
    fs::path folder;
    std::string error;  // empty: staged
    std::string staged_name = {};
  };
  const std::vector<Case> cases = {
      {"200 entries", many("e200", 199), ""},
      {"201 entries", many("e201", 200), kTooLarge},
      {"200 with a folder", many("d200", 198, "d"), ""},
      {"201 with a folder", many("d201", 199, "d"), kTooLarge},
      {"2 MiB", sized("b0", 0), ""},
      {"2 MiB and a byte", sized("b1", 1), kTooLarge},
      {"SKILL.md over 2 MiB", huge_markdown, kTooLarge},
      {"SKILL.md a link", markdown_link, kLink},
      {"a linked folder inside", folder_link, kLink},
      {"a second hard link", hard_link, kLink},
      // Neither a file to copy nor a link: refused without the path before the reason.
      {"a pipe inside", pipe, kFolder + "not a regular file"},
      {"SKILL.md a folder", markdown_folder, kLink},
      {"no SKILL.md", no_markdown, kNotASkill},
      {"relative path", "relative/folder", kNotASkill},
      {"no such folder", outside_ / "missing", kFolder + "No such file or directory"},
      // The system would see only the folder before the NUL.
      {"a NUL after a skill folder",
       source("cut", "cut").string() + std::string("\0/nothing-here", 14),
       kFolder + "Invalid argument"},
      {"relative with a NUL", std::string("cut\0", 4), kNotASkill},
      {"a file", unnamed / "SKILL.md", kNotASkill},
      {"reserved name", source("reserved", "vesk"),
       "the name vesk is kept for the skill Vesk writes for the bot's tools"},
      {"folder name", unnamed, "", "unnamed"},
      {"folder name not a skill name", upper, kNotASkill},
      {"description of 1024", source("long", "long", std::string(1024, 'd')), ""},
      {"description of 1025", source("longer", "long", std::string(1025, 'd')), kNotASkill},
  };
  for (const Case& c : cases) {
    if (c.error.empty()) {
      const StagedSkill staged = load_skill_with_scratch(c.folder);
      if (!c.staged_name.empty()) {
        EXPECT_EQ(staged.name, c.staged_name) << c.name;
      }
    } else {
      EXPECT_EQ(error_of([&] { load_skill_with_scratch(c.folder); }), c.error) << c.name;
    }
    expect_no_scratch();
  }
  EXPECT_EQ(read_file(outside_ / "secret"), "s");
}

TEST_F(Skills, TheDigestIsPythonsOverTheInstalledFiles) {
  const fs::path folder = source("nested", "nested");
  write_file(folder / "a" / "b", "inside a");
  write_file(folder / "a-b", std::string("\0\x01\xff binary", 10));
  write_file(folder / "é" / "ünï", "utf-8 names");
  write_file(folder / "empty", "");
  const BotSkillPreview preview = preview_skill_folder(folder);
  EXPECT_EQ(preview.files, (std::vector<std::string>{"SKILL.md", "a/b", "a-b", "empty", "é/ünï"}));
  install_skill(bot(), folder, preview.name, preview.digest);
  std::string expected = preview.digest + "\n";
  for (const std::string& file : preview.files) expected += file + "\n";
  EXPECT_EQ(python_digest(enabled() / "nested", outside_ / "digest.py"), expected);
}

TEST_F(Skills, InstallsOnlyWhatWasReviewed) {
  const fs::path folder = source("review", "review");
  write_file(outside_ / "review" / "SKILL.md",
             "---\nname: review\nextra: dropped\ndescription: say \"hi\"\n---\nSteps.\n");
  write_file(folder / "tool.sh", "echo one");
  fs::permissions(folder / "tool.sh", static_cast<fs::perms>(04755));
  write_file(folder / "notes", "n");
  fs::permissions(folder / "notes", static_cast<fs::perms>(0444));

  const BotSkillPreview preview = preview_skill_folder(folder);
  EXPECT_EQ(preview.markdown, "---\nname: review\ndescription: \"say \\\"hi\\\"\"\n---\nSteps.\n");
  EXPECT_EQ(preview.files, (std::vector<std::string>{"SKILL.md", "notes", "tool.sh"}));
  EXPECT_EQ(preview.digest.size(), 64u);
  expect_no_scratch();

  install_skill(bot(), folder, "review", preview.digest);
  install_skill(bot(), folder, "review", preview.digest);  // the same contents again: no change
  EXPECT_EQ(list_installed_skills(bot()), (std::vector<BotSkill>{{"review", "say \\\"hi\\\""}}));
  EXPECT_EQ(read_file(enabled() / "review" / "SKILL.md"), preview.markdown);
  struct stat info {};
  ASSERT_EQ(::stat((enabled() / "review" / "tool.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);  // no set-id bit comes along
  ASSERT_EQ(::stat((enabled() / "review" / "notes").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);  // read-only stays read-only

  // One byte changed after the review: refused, and nothing of the new copy stays.
  write_file(folder / "tool.sh", "echo onE");
  EXPECT_EQ(error_of([&] { install_skill(bot(), folder, "review", preview.digest); }), kChanged);
  EXPECT_EQ(
      error_of([&] { install_skill(bot(), source("other", "fresh"), "fresh", preview.digest); }),
      kChanged);
  EXPECT_EQ(names_in(enabled()), std::vector<std::string>{"review"});
  EXPECT_EQ(read_file(enabled() / "review" / "tool.sh"), "echo one");

  // Other contents under an installed name.
  const BotSkillPreview changed = preview_skill_folder(folder);
  EXPECT_EQ(error_of([&] { install_skill(bot(), folder, "review", changed.digest); }), kExists);
  EXPECT_EQ(error_of([&] { add_skill_from_folder(bot(), folder); }), kExists);
  EXPECT_EQ(error_of([&] { install_skill(bot(), folder, "Review", changed.digest); }), kNotASkill);
  EXPECT_EQ(error_of([&] { install_skill(bot(), folder, "vesk", changed.digest); }), kNotASkill);
  EXPECT_EQ(names_in(enabled()), std::vector<std::string>{"review"});
  expect_no_scratch();

  // The skill with a read-only file is disabled, enabled, removed and installed again as any.
  set_skill_enabled(bot(), "review", false);
  set_skill_enabled(bot(), "review", true);
  EXPECT_EQ(remove_installed_skill(bot(), "review"), std::vector<BotSkill>{});
  EXPECT_EQ(names_in(enabled()), std::vector<std::string>{});
  install_skill(bot(), folder, "review", changed.digest);
  EXPECT_EQ(read_file(enabled() / "review" / "notes"), "n");
}

TEST_F(Skills, EnablesDisablesListsAndRemoves) {
  EXPECT_EQ(list_managed_skills(bot()), std::vector<ManagedBotSkill>{});
  EXPECT_EQ(add_skill_from_folder(bot(), source("a", "a", "first")),
            (std::vector<BotSkill>{{"a", "first"}}));
  add_skill_from_folder(bot(), source("b", "b", "second"));
  EXPECT_EQ(set_skill_enabled(bot(), "a", false),
            (std::vector<ManagedBotSkill>{{"a", "first", false}, {"b", "second", true}}));
  EXPECT_EQ(set_skill_enabled(bot(), "b", true),
            (std::vector<ManagedBotSkill>{{"a", "first", false}, {"b", "second", true}}));
  // The disabled name is taken: neither an install nor a move may reuse it.
  const fs::path again = source("a-again", "a", "first");
  EXPECT_EQ(error_of([&] { add_skill_from_folder(bot(), again); }), kExists);
  EXPECT_EQ(
      error_of([&] { install_skill(bot(), again, "a", load_skill_with_scratch(again).digest); }),
      kExists);
  write_file(disabled() / "b" / "SKILL.md", markdown("b", "by hand"));
  EXPECT_EQ(error_of([&] { set_skill_enabled(bot(), "b", false); }), kExists);
  EXPECT_TRUE(fs::exists(enabled() / "b" / "SKILL.md"));
  fs::remove_all(disabled() / "b");

  // Not listed: the reserved name, a name off the rule, a linked folder, a crash's staging folder.
  for (const char* name : {"vesk", "Upper", ".skill-abc123"}) {
    write_file(enabled() / name / "SKILL.md", markdown("x"));
  }
  fs::create_directory_symlink(enabled() / "b", enabled() / "linked");
  EXPECT_EQ(list_installed_skills(bot()), (std::vector<BotSkill>{{"b", "second"}}));
  for (const std::string& name :
       std::vector<std::string>{"vesk", "Upper", "linked", std::string(65, 'a'), ""}) {
    EXPECT_EQ(error_of([&] { inspect_installed_skill(bot(), name); }), kNoSkill) << name;
    EXPECT_EQ(error_of([&] { remove_installed_skill(bot(), name); }), kNoSkill) << name;
  }
  EXPECT_EQ(inspect_installed_skill(bot(), "a").markdown, markdown("a", "first"));

  EXPECT_EQ(remove_installed_skill(bot(), "a"), (std::vector<BotSkill>{{"b", "second"}}));
  EXPECT_FALSE(fs::exists(disabled() / "a"));
  EXPECT_EQ(error_of([&] { set_skill_enabled(bot(), "a", true); }), kNoSkill);
}

TEST_F(Skills, LinksPlantedInTheBotFolderLeadNowhere) {
  const fs::path folder = source("s", "s");
  const std::string digest = load_skill_with_scratch(folder).digest;
  fs::create_directories(outside_ / "elsewhere" / "skills");
  fs::create_directory_symlink(outside_ / "elsewhere", bot_path() / ".claude");
  EXPECT_EQ(error_of([&] { install_skill(bot(), folder, "s", digest); }), kLink);
  EXPECT_EQ(list_managed_skills(bot()), std::vector<ManagedBotSkill>{});
  fs::remove(bot_path() / ".claude");

  // A skills folder that is a link, and a skill folder linked to one outside.
  fs::create_directories(bot_path() / ".claude");
  fs::create_directory_symlink(outside_ / "elsewhere" / "skills", disabled());
  install_skill(bot(), folder, "s", digest);
  EXPECT_EQ(error_of([&] { set_skill_enabled(bot(), "s", false); }), kLink);
  fs::remove(disabled());
  fs::create_directory_symlink(folder, enabled() / "outside");
  EXPECT_EQ(error_of([&] { remove_installed_skill(bot(), "outside"); }), kNoSkill);
  EXPECT_EQ(names_in(outside_ / "elsewhere" / "skills"), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(folder / "SKILL.md"));

  // A file of an installed skill hard-linked to one outside makes its review fail, not leak.
  write_file(outside_ / "secret", "s");
  fs::create_hard_link(outside_ / "secret", enabled() / "s" / "secret");
  EXPECT_EQ(error_of([&] { inspect_installed_skill(bot(), "s"); }), kLink);
  remove_installed_skill(bot(), "s");
  EXPECT_EQ(read_file(outside_ / "secret"), "s");
  expect_no_scratch();
}

TEST_F(Skills, AFolderSwappedForALinkWhileStagingIsNeverEntered) {
  const fs::path folder = source("swapped", "swapped");
  write_file(folder / "d" / "f", "inside");
  write_file(outside_ / "secret" / "f", "SECRET");
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done) {
      std::error_code ignored;
      fs::rename(folder / "d", folder / "d.real", ignored);
      fs::create_directory_symlink(outside_ / "secret", folder / "d", ignored);
      fs::remove(folder / "d", ignored);
      fs::rename(folder / "d.real", folder / "d", ignored);
    }
  });
  for (int round = 0; round < 300; ++round) {
    vesk::testing::TempDir staging;
    try {
      load_skill_folder(folder, open_held_root(staging.path()));
    } catch (const BotError&) {  // a link met, or an entry gone meanwhile
    }
    if (fs::exists(staging / "d" / "f")) {
      EXPECT_EQ(read_file(staging / "d" / "f"), "inside");
    }
  }
  done = true;
  swapper.join();
  EXPECT_EQ(read_file(outside_ / "secret" / "f"), "SECRET");
}

TEST_F(Skills, ASourceFolderLiesOutsideTheHomeFolder) {
  const fs::path folder = source("s", "s");
  fs::create_directories(outside_ / "x");
  EXPECT_EQ(check_skill_source_folder(root(), outside_ / "x" / ".." / "s"), folder);
  fs::create_directory_symlink(folder, outside_ / "linked");
  write_file(home_ / "elsewhere" / "SKILL.md", markdown("s"));
  for (const fs::path& refused :
       {bot_path(), home_ / "elsewhere", home_.path(), home_.path().parent_path(), fs::path("/"),
        outside_ / "linked", folder / "SKILL.md", fs::path("s")}) {
    EXPECT_EQ(error_of([&] { check_skill_source_folder(root(), refused); }), kNotASkill) << refused;
  }
  EXPECT_EQ(error_of([&] { check_skill_source_folder(root(), outside_ / "missing"); }),
            kFolder + "No such file or directory");
  EXPECT_EQ(error_of([&] {
              check_skill_source_folder(root(), folder.string() + std::string("\0garbage", 8));
            }),
            kFolder + "Invalid argument");
}

TEST(EngineInstallGuard, OneInstallationAtATime) {
  std::atomic<bool> flag{false};
  {
    std::optional<InstallGuard> first = try_take_install_guard(flag);
    ASSERT_TRUE(first);
    EXPECT_FALSE(try_take_install_guard(flag));
    EXPECT_FALSE(try_take_install_guard(flag));
  }
  EXPECT_TRUE(try_take_install_guard(flag));
  std::atomic<int> taken{0};
  std::vector<std::thread> racers;
  std::vector<std::optional<InstallGuard>> held(8);  // kept until every racer has tried
  for (int i = 0; i < 8; ++i) {
    racers.emplace_back([&, i] {
      if (std::optional<InstallGuard> guard = try_take_install_guard(flag)) {
        ++taken;
        held[i].emplace(std::move(*guard));
      }
    });
  }
  for (std::thread& racer : racers) racer.join();
  EXPECT_EQ(taken.load(), 1);
}

}  // namespace
}  // namespace vesk::desktop::bots
