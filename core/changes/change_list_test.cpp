#include "core/changes/change_list.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/git/run_git.hpp"
#include "testing/git_repo.hpp"

namespace vesk::core::changes {
namespace {

using testing::GitRepo;
using K = ChangeKind;

const ChangedFile* find(const std::vector<ChangedFile>& files, const std::string& path) {
  for (const auto& f : files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

TEST(PorcelainStatus, LettersBecomeKinds) {
  using namespace std::string_literals;
  const std::string out =
      "R  new.txt\0old.txt\0"s + "AM both.txt\0"s + "?? fresh.txt\0"s + "!! ignored.txt\0"s +
      "UU c1\0AA c2\0DD c3\0AU c4\0UA c5\0DU c6\0UD c7\0"s + " T link\0"s + "M\0"s + "MM\0"s +
      "C  copy\0"s;  // a copy whose old path record is missing
  auto files = parse_porcelain_status(out);
  ASSERT_EQ(files.size(), 12u);
  EXPECT_EQ(files[0], (ChangedFile{"new.txt", "old.txt", K::Renamed, std::nullopt, std::nullopt,
                                   std::nullopt}));
  EXPECT_EQ(files[1], (ChangedFile{"both.txt", std::nullopt, K::Added, K::Modified, std::nullopt,
                                   std::nullopt}));
  EXPECT_EQ(files[2], (ChangedFile{"fresh.txt", std::nullopt, std::nullopt, K::Untracked,
                                   std::nullopt, std::nullopt}));
  for (int i = 3; i < 10; ++i) {
    EXPECT_EQ(files[i].path, "c" + std::to_string(i - 2));
    EXPECT_FALSE(files[i].staged);
    EXPECT_EQ(files[i].unstaged, K::Conflicted);
  }
  EXPECT_EQ(files[10], (ChangedFile{"link", std::nullopt, std::nullopt, K::TypeChanged,
                                    std::nullopt, std::nullopt}));
  EXPECT_EQ(files[11], (ChangedFile{"copy", std::nullopt, K::Copied, std::nullopt, std::nullopt,
                                    std::nullopt}));
}

TEST(Numstat, RecordsBecomeCounts) {
  using namespace std::string_literals;
  auto counts =
      parse_numstat("3\t1\t\0old.txt\0new.txt\0"s + "-\t-\tbin.png\0"s + "+5\t0\tplus\0"s +
                    "4294967296\t0\tbig\0"s + "1\t2\tsame\0"s + "7\t8\tsame\0"s + "no tabs\0"s);
  EXPECT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts.at("new.txt"), (LineCounts{3, 1}));
  EXPECT_EQ(counts.at("plus"), (LineCounts{5, 0}));
  EXPECT_EQ(counts.at("same"), (LineCounts{7, 8}));
  EXPECT_TRUE(parse_numstat("2\t2\t\0only-old\0"s).empty());
}

TEST(UntrackedLines, CountsLikeAnEditor) {
  struct Case {
    std::string bytes;
    std::optional<uint32_t> lines;
  };
  for (const Case& c : {Case{"", 0}, Case{"\n", 1}, Case{"a\nb", 2}, Case{"a\nb\n", 2},
                        Case{"a\n\n", 2}, Case{std::string("a\0b", 3), std::nullopt}}) {
    EXPECT_EQ(count_text_lines(c.bytes), c.lines) << c.bytes;
  }
}

TEST(ChangeList, EveryKindFromARealRepository) {
  GitRepo repo;
  repo.write("modified.txt", "one\ntwo\n");
  repo.write("deleted.txt", "gone\n");
  repo.write("renamed-old.txt", "a\nb\nc\nd\ne\n");
  repo.write("binary.bin", std::string("\0\1\2", 3));
  repo.write("type.txt", "file\n");
  repo.write("both.txt", "x\n");
  repo.commit_all("base");

  repo.write("modified.txt", "one\nTWO\nthree\n");
  std::filesystem::remove(repo.root() / "deleted.txt");
  repo.git({"mv", "renamed-old.txt", "renamed-new.txt"});
  repo.write("renamed-new.txt", "a\nb\nc\nd\nE\n");
  repo.git({"add", "renamed-new.txt"});
  repo.write("binary.bin", std::string("\0\3\4", 3));
  std::filesystem::remove(repo.root() / "type.txt");
  std::filesystem::create_symlink("modified.txt", repo.root() / "type.txt");
  repo.write("added.txt", "new\nfile\n");
  repo.git({"add", "added.txt"});
  repo.write("added.txt", "new\nfile\nmore\n");
  repo.write("both.txt", "x\ny\n");
  repo.git({"add", "both.txt"});
  repo.write("both.txt", "x\ny\nz\n");
  repo.write("untracked/new.txt", "u1\nu2");
  ASSERT_EQ(::mkfifo((repo.root() / "pipe").c_str(), 0600), 0);  // must not hang the count
  std::filesystem::create_symlink("/dev/zero", repo.root() / "zero");

  auto files = list_changed_files(repo.root());
  auto expect = [&](const std::string& path, std::optional<K> staged, std::optional<K> unstaged,
                    std::optional<LineCounts> staged_lines,
                    std::optional<LineCounts> unstaged_lines) {
    const ChangedFile* f = find(files, path);
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(f->staged, staged) << path;
    EXPECT_EQ(f->unstaged, unstaged) << path;
    EXPECT_EQ(f->staged_lines, staged_lines) << path;
    EXPECT_EQ(f->unstaged_lines, unstaged_lines) << path;
  };
  expect("modified.txt", std::nullopt, K::Modified, std::nullopt, LineCounts{2, 1});
  expect("deleted.txt", std::nullopt, K::Deleted, std::nullopt, LineCounts{0, 1});
  expect("renamed-new.txt", K::Renamed, std::nullopt, LineCounts{1, 1}, std::nullopt);
  EXPECT_EQ(find(files, "renamed-new.txt")->original_path, "renamed-old.txt");
  expect("binary.bin", std::nullopt, K::Modified, std::nullopt, std::nullopt);
  expect("type.txt", std::nullopt, K::TypeChanged, std::nullopt, LineCounts{1, 1});
  expect("added.txt", K::Added, K::Modified, LineCounts{2, 0}, LineCounts{1, 0});
  expect("both.txt", K::Modified, K::Modified, LineCounts{1, 0}, LineCounts{1, 0});
  expect("untracked/new.txt", std::nullopt, K::Untracked, std::nullopt, LineCounts{2, 0});
  expect("zero", std::nullopt, K::Untracked, std::nullopt, LineCounts{1, 0});  // its own text
  EXPECT_EQ(files.size(), 9u);  // git does not list the FIFO
  EXPECT_FALSE(count_untracked_file(repo.root() / "pipe"));

  // The status alone carries the same kinds without counts.
  auto status = read_change_status(repo.root());
  ASSERT_EQ(status.size(), files.size());
  for (size_t i = 0; i < status.size(); ++i) {
    EXPECT_EQ(status[i].path, files[i].path);
    EXPECT_EQ(status[i].unstaged, files[i].unstaged);
    EXPECT_FALSE(status[i].staged_lines || status[i].unstaged_lines);
  }
}

TEST(ChangeList, ConflictsAndSubmodules) {
  GitRepo repo;
  GitRepo sub({.remote = false});
  repo.git(
      {"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.root().string(), "sub"});
  repo.git({"commit", "-q", "-m", "submodule"});
  testing::write_file(repo.root() / "sub" / "README.md", "changed inside\n");

  repo.write("clash.txt", "base\n");
  repo.git({"add", "clash.txt"});
  repo.git({"commit", "-q", "-m", "base"});
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("clash.txt", "theirs\n");
  repo.git({"commit", "-q", "-am", "theirs"});
  repo.git({"checkout", "-q", "main"});
  repo.write("clash.txt", "ours\n");
  repo.git({"commit", "-q", "-am", "ours"});
  EXPECT_NE(testing::git_status(repo.root(), {"merge", "-q", "other"}), 0);

  auto files = list_changed_files(repo.root());
  const ChangedFile* clash = find(files, "clash.txt");
  ASSERT_NE(clash, nullptr);
  EXPECT_EQ(clash->unstaged, K::Conflicted);
  EXPECT_FALSE(clash->staged);
  const ChangedFile* submodule = find(files, "sub");
  ASSERT_NE(submodule, nullptr);
  EXPECT_EQ(submodule->unstaged, K::Modified);
  EXPECT_FALSE(submodule->staged);
}

TEST(ChangeList, UntrackedCountsAreBounded) {
  GitRepo repo({.remote = false});
  repo.write("exact.txt", std::string(kUntrackedSizeLimit - 1, 'a') + "\n");
  repo.write("a-over.txt", std::string(kUntrackedSizeLimit, 'a') + "\n");
  for (int i = 0; i < 205; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/f%03d.txt", i);
    repo.write(name, "x\n");
  }
  auto files = list_changed_files(repo.root());
  ASSERT_EQ(files.size(), 207u);
  EXPECT_EQ(find(files, "exact.txt")->unstaged_lines, (LineCounts{1, 0}));
  EXPECT_FALSE(find(files, "a-over.txt")->unstaged_lines);
  size_t counted = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].unstaged_lines) ++counted;
    if (i >= kUntrackedCountLimit) {
      EXPECT_FALSE(files[i].unstaged_lines) << files[i].path;
    }
  }
  EXPECT_EQ(counted,
            kUntrackedCountLimit - 1);  // a-over.txt was tried first and counts toward the 200
}

TEST(ChangeList, NamesThatAreNotUtf8AreShownWithReplacementCharacters) {
  GitRepo repo;
  repo.write("caf\xe9.txt", "a\n");
  repo.commit_all("latin-1 name");
  repo.write("caf\xe9.txt", "a\nb\n");
  auto files = list_changed_files(repo.root());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "caf\uFFFD.txt");
  EXPECT_EQ(files[0].unstaged_lines, (LineCounts{1, 0}));
}

TEST(ChangeList, CleanWorktreeAndNotARepository) {
  GitRepo repo;
  EXPECT_TRUE(list_changed_files(repo.root()).empty());
  testing::TempDir plain;
  EXPECT_THROW(list_changed_files(plain.path()), git::GitError);
  EXPECT_THROW(read_change_status(plain.path()), git::GitError);
  EXPECT_TRUE(read_line_counts(plain.path(), true).empty());
}

}  // namespace
}  // namespace vesk::core::changes
