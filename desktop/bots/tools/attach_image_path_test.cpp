// The attach checks on real `git worktree add` trees: the name table, the size limit at 4 MiB,
// links and hard links, and one path in two worktrees.
#include "desktop/bots/tools/attach_image_path.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMax = 4'194'304;
constexpr std::string_view kPathRefusal =
    "O caminho precisa apontar para um PNG comum dentro do worktree, sem links ou pastas "
    "protegidas.";

TEST(AttachImagePath, NameTable) {
  for (const char* refused :
       {"", ".", "..", "secrets", "token.json", "keys", "server.key.png", "id_rsa", "CON",
        "con.png", "com7", "lpt¹", "name ", "name.", "a:b", "a|b", "a\\b", "a\tb", "Secret.PNG"}) {
    EXPECT_TRUE(is_protected_path_name(refused)) << refused;
  }
  for (const char* passed : {"com0.png", "credentials.png", "shot.png", "docs", "com10"}) {
    EXPECT_FALSE(is_protected_path_name(passed)) << passed;
  }
}

std::string text_of(const std::variant<AttachableFile, AttachRefusal>& result) {
  if (const auto* refusal = std::get_if<AttachRefusal>(&result)) return refusal->text;
  return "file " + std::get<AttachableFile>(result).name + " " +
         std::to_string(std::get<AttachableFile>(result).bytes.size());
}

void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

class AttachImageTrees : public ::testing::Test {
 protected:
  AttachImageTrees() {
    main_ = (home_.path() / "web").string();
    feature_ = (home_.path() / "feature").string();
    run("git init -q " + main_ + " && git -C " + main_ +
        " -c user.name=t -c user.email=t@t commit -q --allow-empty -m init && git -C " + main_ +
        " worktree add -q " + feature_);
    vesk::testing::write_file(fs::path(main_) / "docs" / "shot.PNG", std::string(kMax, 'x'));
    vesk::testing::write_file(fs::path(main_) / "big.png", std::string(kMax + 1, 'x'));
    vesk::testing::write_file(fs::path(main_) / "both.png", "main");
    vesk::testing::write_file(fs::path(feature_) / "both.png", "feature!");
  }
  std::string check(std::string_view path, std::optional<std::string> worktree = std::nullopt) {
    return text_of(check_attach_image_path({main_, feature_}, path, worktree, kMax));
  }

  vesk::testing::TempDir home_;
  std::string main_;
  std::string feature_;
};

TEST_F(AttachImageTrees, PathsAndSizes) {
  EXPECT_EQ(check("docs/shot.PNG"), "file shot.PNG 4194304");
  EXPECT_EQ(check("big.png"), "O PNG é maior que 4 MiB.");
  EXPECT_EQ(check("missing.png"), "PNG não encontrado no worktree registrado.");
  for (const char* bad : {"docs\\shot.png", "/docs/shot.png", "docs/../docs/shot.PNG",
                          "./docs/shot.PNG", "docs//shot.PNG", "shot.png.txt", "shot", "docs/"}) {
    EXPECT_EQ(check(bad), kPathRefusal) << bad;
  }
  EXPECT_EQ(check(std::string(1100, 'a') + ".png"), kPathRefusal);
  EXPECT_EQ(check("both.png"), "Esse PNG existe em mais de um worktree. Informe worktree.");
  EXPECT_EQ(check("both.png", "feature"), "file both.png 8");
  EXPECT_EQ(check("both.png", "web"), "file both.png 4");
  EXPECT_EQ(check("both.png", "a/b"), "Informe apenas o nome da pasta do worktree.");
  EXPECT_EQ(check("both.png", "secrets"), "Informe apenas o nome da pasta do worktree.");
}

TEST_F(AttachImageTrees, LinksAndHardLinksAreRefused) {
  fs::create_directory_symlink(fs::path(main_) / "docs", fs::path(main_) / "linked");
  fs::create_symlink(fs::path(main_) / "both.png", fs::path(main_) / "link.png");
  vesk::testing::write_file(fs::path(main_) / "one.png", "png");
  fs::create_hard_link(fs::path(main_) / "one.png", fs::path(main_) / "two.png");
  for (const char* linked : {"linked/shot.PNG", "link.png", "one.png", "two.png"}) {
    EXPECT_EQ(check(linked, "web"), kPathRefusal) << linked;
  }
  // A worktree folder that is itself a link is no worktree to read from.
  fs::create_directory_symlink(main_, home_.path() / "alias");
  EXPECT_EQ(text_of(check_attach_image_path({(home_.path() / "alias").string()}, "docs/shot.PNG",
                                            std::nullopt, kMax)),
            kPathRefusal);
}

}  // namespace
}  // namespace vesk::desktop::bots
