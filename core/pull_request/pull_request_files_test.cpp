#include "core/pull_request/pull_request_files.hpp"

#include <gtest/gtest.h>

#include "core/changes/change_error.hpp"
#include "core/pull_request/pull_request_lookup.hpp"
#include "testing/fake_gh.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::pull_request {
namespace {

const std::string kHead(40, 'a');

std::string file_json(const std::string& patch_json = "null") {
  return R"({"filename":"a.c","status":"modified","additions":1,"deletions":2,"patch":)" + patch_json + "}";
}
std::string files_json(size_t count) {
  std::string list = "[";
  for (size_t i = 0; i < count; ++i) list += (i ? "," : "") + file_json();
  return list + "]";
}

TEST(ReadFilePage, PatchesAndNextPage) {
  EXPECT_EQ(read_file_page(files_json(30), 1).next_page, 2u);
  EXPECT_EQ(read_file_page(files_json(29), 1).next_page, std::nullopt);
  EXPECT_EQ(read_file_page(files_json(30), 100).next_page, std::nullopt);
  const std::string kept(65536, 'p');
  const std::string dropped(65537, 'p');
  const PullRequestFilePage page = read_file_page(
      "[" + file_json(json::to_string(kept)) + "," + file_json(json::to_string(dropped)) + "," +
          R"({"filename":"b","status":"added","additions":0,"deletions":0}])",
      1);
  ASSERT_EQ(page.files.size(), 3u);
  EXPECT_EQ(page.files[0].patch, kept);
  EXPECT_EQ(page.files[1].patch, std::nullopt);
  EXPECT_EQ(page.files[2].patch, std::nullopt);
  for (const char* invalid : {R"([{"filename":"a","status":"x","deletions":0}])",
                              R"([["a.c","modified",1,2,null]])",
                              R"([{"filename":"a","filename":"b","status":"x","additions":0,)"
                              R"("deletions":0}])"}) {
    EXPECT_EQ(testing::failure_text<changes::ChangeError>([&] { read_file_page(invalid, 1); }),
              "GitHub returned an invalid pull request file list")
        << invalid;
  }
}

class FilesTest : public ::testing::Test {
 protected:
  std::string view(const std::string& head) const {
    const std::string pr = R"({"number":7,"title":"T","url":"u","state":"OPEN","isDraft":false,"headRefName":"b","headRefOid":")" + head + "\"}";
    return R"({"args":["pr","view"],"stdout":)" + json::to_string(pr) + "}";
  }
  testing::FakeGh gh_;
  testing::GitRepo repo_;
};

TEST_F(FilesTest, PageBetweenTwoHeadChecks) {
  gh_.answer("[" + view(kHead) + R"(,{"args":["api"],"stdout":)" + json::to_string(files_json(2)) + "}]");
  const PullRequestFilePage page = list_pull_request_files_body(repo_.root(), 7, kHead, 3);
  EXPECT_EQ(page.files.size(), 2u);
  const auto calls = gh_.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"api", "repos/{owner}/{repo}/pulls/7/files?per_page=30&page=3"}));
  EXPECT_EQ(calls[2].args[1], "view");
}

TEST_F(FilesTest, RefusalsAndAMovedHead) {
  struct Case {
    uint32_t number;
    std::string head;
    uint32_t page;
    std::string message;
  };
  gh_.answer("[" + view(kHead) + "]");
  const std::vector<Case> cases = {
      {7, kHead, 0, "invalid pull request number or file page"},
      {7, kHead, 101, "invalid pull request number or file page"},
      {0, kHead, 1, "invalid pull request number or file page"},
      {7, "", 1, "the pull request changed; reload it to see its files"},
      {8, kHead, 1, "the pull request changed; reload it to see its files"},
      {7, std::string(40, 'b'), 1, "the pull request changed; reload it to see its files"},
  };
  for (const Case& c : cases) {
    const auto error = testing::thrown<changes::ChangeError>(
        [&] { list_pull_request_files_body(repo_.root(), c.number, c.head, c.page); });
    EXPECT_EQ(error.kind(), changes::ChangeError::Kind::Refused);
    EXPECT_EQ(error.message(), c.message) << c.number << " " << c.page;
  }
  for (const auto& call : gh_.calls()) EXPECT_NE(call.args[0], "api");
}

}  // namespace
}  // namespace vesk::core::pull_request
