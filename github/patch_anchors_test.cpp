#include "github/patch_anchors.hpp"

#include <gtest/gtest.h>

#include "github/api_error.hpp"
#include "testing/git_repo.hpp"

namespace vesk::github {
namespace {

using Side = GitHubReviewSide;

std::string numbered_lines(int from, int to, const std::string& tag = "line") {
  std::string out;
  for (int i = from; i <= to; ++i) out += tag + " " + std::to_string(i) + "\n";
  return out;
}

// The hunks of one file's `git diff`, as GitHub gives a file's patch (from the first "@@").
std::string patch_of(const testing::GitRepo& repo, const std::string& path) {
  const std::string diff = repo.git({"diff", "--no-color", "--cached", "--", path});
  return diff.substr(diff.find("@@ "));
}

bool anchored(const std::string& patch, Side side, uint32_t line) {
  const auto anchors = visible_anchors(patch);
  return anchors && anchors->contains({side, line});
}

TEST(PatchAnchors, FollowRealGitDiffs) {
  testing::GitRepo repo;
  repo.write("a.txt", numbered_lines(1, 30));
  repo.write("gone.txt", numbered_lines(1, 4));
  repo.git({"add", "-A"});
  repo.git({"commit", "-qm", "base"});
  // a.txt: line 5 changed, line 20 removed, two lines added after 25.
  std::string changed = numbered_lines(1, 4) + "changed 5\n" + numbered_lines(6, 19) + numbered_lines(21, 25) +
                        "new A\nnew B\n" + numbered_lines(26, 30);
  repo.write("a.txt", changed);
  repo.write("fresh.txt", numbered_lines(1, 3));
  repo.git({"rm", "-q", "gone.txt"});
  repo.git({"add", "-A"});

  const std::string a = patch_of(repo, "a.txt");
  struct Case {
    Side side;
    uint32_t line;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{
           {Side::Right, 5, true},    // the changed line, new side
           {Side::Left, 5, true},     // its old side
           {Side::Right, 3, true},    // context, new number
           {Side::Left, 3, false},    // context addressed by its old number
           {Side::Left, 20, true},    // the removed line
           {Side::Right, 24, true},   // old line 25, context before the additions (20 was removed)
           {Side::Right, 25, true},   // "new A"
           {Side::Left, 26, false},   // old line 26 is context: only its new number (27) anchors
           {Side::Right, 27, true},
           {Side::Right, 12, false},  // outside every hunk
           {Side::Left, 40, false},
       }) {
    EXPECT_EQ(anchored(a, c.side, c.line), c.ok) << int(c.side) << " " << c.line << "\n" << a;
  }
  const std::string fresh = patch_of(repo, "fresh.txt");
  EXPECT_TRUE(anchored(fresh, Side::Right, 1));
  EXPECT_TRUE(anchored(fresh, Side::Right, 3));
  EXPECT_FALSE(anchored(fresh, Side::Right, 4));
  EXPECT_FALSE(anchored(fresh, Side::Left, 1));
  const std::string gone = patch_of(repo, "gone.txt");
  EXPECT_TRUE(anchored(gone, Side::Left, 4));
  EXPECT_FALSE(anchored(gone, Side::Right, 1));

  // Carriage-return line ends read the same.
  std::string crlf;
  for (char ch : a) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(visible_anchors(crlf), visible_anchors(a));
}

TEST(PatchAnchors, RefuseMalformedPatches) {
  struct Case {
    std::string patch;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{
           {"@@ -1,2 +1,2 @@ int main()\n a\n-b\n+c\n", true},
           {"@@ -1,2 +1,2\n a\n-b\n+c\n", false},
           {"@@ -1,2 +1,3 @@\n a\n-b\n+c\n", false},
           {"@@ -1,2 +1,1 @@\n a\n-b\n+c\n", false},
           {"@@ -1,2 +1,1 @@\n a\n-b\n@@ -5 +5 @@\n x\n", true},
           {"@@ -1,2 +1,2 @@\n a\n-b\n@@ -5 +5 @@\n x\n", false},
           {"@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n\\ No newline at end of file", true},
           {"@@ -1 +1 @@\n-a\n\\ something else\n+b\n", false},
           {"diff --git a/x b/x\n@@ -1 +1 @@\n-a\n+b\n", false},
           {"@@ -1,2 +1,2 @@\n a\n\n-b\n+c\n", false},
           {"@@ -1 +1 @@\n-a\n+b\n", true},
           {"@@ -1 +1 extra @@\n-a\n+b\n", false},
           {"@@ 1 +1 @@\n-a\n+b\n", false},
           {"", false},
           {"@@ -0,0 +1,2 @@\n+a\n+b\n", true},
           {"@@ -1,2 +0,0 @@\n-a\n-b\n", true},
           {"@@ -1 +1 @@\n*a\n", false},
       }) {
    EXPECT_EQ(visible_anchors(c.patch).has_value(), c.ok) << c.patch;
  }
  using R = std::optional<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(parse_hunk_range("10,7"), R({10, 7}));
  EXPECT_EQ(parse_hunk_range("+5"), R({5, 1}));
  EXPECT_EQ(parse_hunk_range("0,0"), R({0, 0}));
  EXPECT_EQ(parse_hunk_range("0,5"), std::nullopt);
  EXPECT_EQ(parse_hunk_range("4294967295,1"), std::nullopt);
  EXPECT_EQ(parse_hunk_range("4294967294,1"), R({4294967294u, 1}));
  EXPECT_EQ(parse_hunk_range(""), std::nullopt);
  EXPECT_EQ(parse_hunk_range("1,"), std::nullopt);
  EXPECT_EQ(parse_hunk_range("-1"), std::nullopt);
}

TEST(PatchAnchors, WalkOnlyThePagesNeeded) {
  const std::string patch = "@@ -1 +1 @@\n-a\n+b\n";
  // 70 changed files on 7 pages; file N is "fN".
  std::vector<uint32_t> pages_read;
  auto pages = [&](uint32_t page) {
    pages_read.push_back(page);
    std::vector<PatchedFile> files;
    for (uint32_t i = (page - 1) * 10 + 1; i <= page * 10; ++i) {
      files.push_back({"f" + std::to_string(i), i == 3 ? std::nullopt : std::optional<std::string>(patch)});
    }
    return files;
  };
  auto outcome = [&](uint32_t changed, std::vector<GitHubInlineComment> comments) {
    pages_read.clear();
    try {
      check_comment_anchors(changed, comments, pages);
      return std::string("ok");
    } catch (const GitHubApiError& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(outcome(70, {{"f1", 1, Side::Right, "x"}, {"f2", 1, Side::Left, "y"}}), "ok");
  EXPECT_EQ(pages_read, (std::vector<uint32_t>{1}));
  EXPECT_EQ(outcome(70, {{"f1", 2, Side::Right, "x"}}), kNotAnchored);
  EXPECT_EQ(outcome(70, {{"f3", 1, Side::Right, "no patch"}}), kNotAnchored);
  EXPECT_EQ(outcome(70, {{"elsewhere", 1, Side::Right, "x"}}), kNotAnchored);
  EXPECT_EQ(pages_read.size(), 7u);
  EXPECT_EQ(outcome(150, {{"f120", 1, Side::Right, "x"}}), kNotAnchored);
  EXPECT_EQ(pages_read.size(), 10u);
  EXPECT_EQ(outcome(150, {{"f95", 1, Side::Right, "x"}}), "ok");
  // The page count of the largest changed-file count still stops at 10 pages.
  EXPECT_EQ(outcome(UINT32_MAX, {{"f95", 1, Side::Right, "x"}}), "ok");
  EXPECT_EQ(pages_read.size(), 10u);
  EXPECT_EQ(outcome(0, {{"f1", 1, Side::Right, "x"}}), kNotAnchored);
  EXPECT_TRUE(pages_read.empty());

  // A patch of 12,289 bytes on a commented file is refused; 12,288 bytes are read.
  for (size_t size : {12288u, 12289u}) {
    std::string big = "@@ -1 +1," + std::to_string(1) + " @@\n-a\n+";
    big += std::string(size - big.size(), 'b');
    auto one = [&](uint32_t) { return std::vector<PatchedFile>{{"big", big}}; };
    std::string got = "ok";
    try {
      check_comment_anchors(1, {{"big", 1, Side::Right, "x"}}, one);
    } catch (const GitHubApiError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, size == 12288 ? std::string("ok") : std::string(kNotAnchored)) << size;
  }
}

}  // namespace
}  // namespace vesk::github
