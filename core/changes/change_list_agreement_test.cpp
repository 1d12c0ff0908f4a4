// The change list against git's own answers on one messed-up repository: staged and unstaged
// renames, links into and out of the worktree, a dangling link and names that are not UTF-8,
// with renames on and off. Kinds come from `git status --porcelain=v2`, tracked counts from
// `git diff --numstat` and `--cached --numstat`, untracked counts from git's no-index diff of
// the file against nothing (git counts a link's own text).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/changes/change_list.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/git/text_lines.hpp"
#include "testing/git_repo.hpp"

namespace vesk::core::changes {
namespace {

using testing::GitRepo;

std::string lines(int count, const std::string& tag) {
  std::string text;
  for (int i = 0; i < count; ++i) text += tag + " line " + std::to_string(i) + "\n";
  return text;
}

struct Expected {
  std::optional<std::string> original_path;
  std::optional<ChangeKind> staged;
  std::optional<ChangeKind> unstaged;
  std::optional<LineCounts> staged_lines;
  std::optional<LineCounts> unstaged_lines;
  bool operator==(const Expected&) const = default;
};

std::ostream& operator<<(std::ostream& out, const std::optional<LineCounts>& counts) {
  if (!counts) return out << "none";
  return out << "+" << counts->added << " -" << counts->removed;
}

std::ostream& operator<<(std::ostream& out, const Expected& e) {
  auto kind = [](const std::optional<ChangeKind>& k) {
    return k ? std::to_string(static_cast<int>(*k)) : std::string("none");
  };
  return out << "{from " << e.original_path.value_or("-") << ", staged " << kind(e.staged) << " "
             << e.staged_lines << ", unstaged " << kind(e.unstaged) << " " << e.unstaged_lines
             << "}";
}

std::string git_bytes(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  std::string output;
  const int code = testing::git_status(dir, args, &output);
  EXPECT_TRUE(code == 0 || code == 1) << args[0] << ": " << output;  // a no-index diff exits 1
  return output;
}

// Git's answer for every path, keyed by the shown (lossy) path.
std::map<std::string, Expected> ask_git(const std::filesystem::path& root) {
  const LineCountMap unstaged =
      parse_numstat(fs::to_lossy_utf8(git_bytes(root, {"diff", "--numstat", "-z"})));
  const LineCountMap staged =
      parse_numstat(fs::to_lossy_utf8(git_bytes(root, {"diff", "--cached", "--numstat", "-z"})));
  auto letter = [](char c) { return change_kind_of_letter(c); };
  auto find = [](const LineCountMap& counts, const std::string& path) {
    auto it = counts.find(path);
    return it == counts.end() ? std::nullopt : std::optional<LineCounts>(it->second);
  };

  std::map<std::string, Expected> answer;
  const std::string status =
      git_bytes(root, {"status", "--porcelain=v2", "-z", "--untracked-files=all"});
  const auto records = git::split_nul_records(status);
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string record(records[i]);
    Expected e;
    std::string path;
    std::istringstream fields(record);
    std::string type, xy, skip;
    fields >> type;
    if (type == "?") {
      path = record.substr(2);
      e.unstaged = ChangeKind::Untracked;
      const LineCountMap whole = parse_numstat(fs::to_lossy_utf8(
          git_bytes(root, {"diff", "--no-index", "--numstat", "-z", "--", "/dev/null", path})));
      path = fs::to_lossy_utf8(path);
      e.unstaged_lines = whole.empty() ? std::nullopt : std::optional(whole.begin()->second);
    } else if (type == "1" || type == "2") {
      fields >> xy;
      // "1 XY sub mH mI mW hH hI path", "2 …  hI score path" then the old path as a record.
      size_t spaces = type == "1" ? 8 : 9;
      size_t at = 0;
      for (size_t s = 0; s < spaces; ++s) at = record.find(' ', at) + 1;
      path = fs::to_lossy_utf8(record.substr(at));
      if (type == "2") e.original_path = fs::to_lossy_utf8(std::string(records[++i]));
      e.staged = letter(xy[0]);
      e.unstaged = letter(xy[1]);
      e.staged_lines = find(staged, path);
      e.unstaged_lines = find(unstaged, path);
    } else if (type == "u") {
      ADD_FAILURE() << "the fixture has no conflicts";
    }
    answer[path] = e;
  }
  return answer;
}

std::map<std::string, Expected> ask_list(const std::filesystem::path& root) {
  std::map<std::string, Expected> answer;
  for (const ChangedFile& f : list_changed_files(root)) {
    answer[f.path] = {f.original_path, f.staged, f.unstaged, f.staged_lines, f.unstaged_lines};
  }
  return answer;
}

TEST(ChangeListAgreesWithGit, InBothRenameSettings) {
  GitRepo repo;
  testing::write_file(repo.temp() / "outside.txt", lines(25, "outside"));
  for (int i = 0; i < 24; ++i)
    repo.write("r" + std::to_string(i) + ".txt", lines(6, "r" + std::to_string(i)));
  repo.write("worktree-rename.txt", lines(5, "w"));
  repo.write("keep.txt", lines(4, "keep"));
  repo.write("caf\xe9.txt", lines(3, "latin-1"));
  std::filesystem::create_symlink("keep.txt", repo.root() / "tracked-link");
  repo.commit_all("base");

  std::filesystem::create_directories(repo.root() / "moved");
  for (int i = 0; i < 24; ++i) {
    const std::string name = "r" + std::to_string(i) + ".txt";
    repo.git({"mv", name, "moved/" + name});
  }
  repo.write("moved/r0.txt", lines(7, "r0"));  // a staged rename with unstaged edits on top
  std::filesystem::rename(repo.root() / "worktree-rename.txt", repo.root() / "renamed-here.txt");
  repo.git({"add", "-N", "renamed-here.txt"});
  repo.write("keep.txt", lines(5, "keep"));
  repo.write("caf\xe9.txt", lines(1, "latin-1"));
  std::filesystem::remove(repo.root() / "tracked-link");
  std::filesystem::create_symlink("caf\xe9.txt", repo.root() / "tracked-link");
  std::filesystem::create_symlink(repo.temp() / "outside.txt", repo.root() / "link-out");
  std::filesystem::create_symlink("keep.txt", repo.root() / "link-in");
  std::filesystem::create_symlink("nowhere", repo.root() / "dangling");
  repo.write("new\xff-name.txt", lines(2, "new"));
  repo.write("fresh.txt", lines(3, "fresh"));

  for (const char* renames : {"", "false"}) {
    SCOPED_TRACE(std::string("diff.renames=") + renames);
    if (*renames != '\0') repo.git({"config", "diff.renames", renames});
    const auto git = ask_git(repo.root());
    const auto list = ask_list(repo.root());
    EXPECT_EQ(list.size(), git.size());
    for (const auto& [path, expected] : git) {
      auto it = list.find(path);
      if (it == list.end()) {
        ADD_FAILURE() << path << " is missing from the list";
        continue;
      }
      EXPECT_EQ(it->second, expected) << path;
    }
    // The fixture shows what it should: renames paired only when renames are on, the links
    // counted by their text.
    EXPECT_EQ(git.count("moved/r5.txt") && git.at("moved/r5.txt").original_path.has_value(),
              *renames == '\0');
    ASSERT_TRUE(git.count("link-out"));
    EXPECT_EQ(git.at("link-out").unstaged_lines, (LineCounts{1, 0}));
    EXPECT_EQ(git.at("dangling").unstaged_lines, (LineCounts{1, 0}));
    EXPECT_EQ(git.at("new\uFFFD-name.txt").unstaged_lines, (LineCounts{2, 0}));
  }
}

}  // namespace
}  // namespace vesk::core::changes
