// JSON forms of a page of a pull request's changed files.
#include "core/pull_request/file_page.hpp"

#include <gtest/gtest.h>

#include "testing/json_table.hpp"

namespace vesk::core::pull_request {
namespace {

using namespace vesk::testing;

TEST(FilePageJson, CanonicalForms) {
  expect_canonical(
      PullRequestFilePage{{PullRequestFile{"src/a.cpp", "modified", 3, 1, "@@ -1 +1 @@\n-a\n+b"},
                           PullRequestFile{"big.bin", "added", 0, 0, std::nullopt}},
                          2},
      R"({"files":[{"filename":"src/a.cpp","status":"modified","additions":3,"deletions":1,)"
      R"("patch":"@@ -1 +1 @@\n-a\n+b"},)"
      R"({"filename":"big.bin","status":"added","additions":0,"deletions":0,"patch":null}],)"
      R"("nextPage":2})");
  expect_canonical(PullRequestFilePage{{}, std::nullopt}, R"({"files":[],"nextPage":null})");
  expect_canonical(PullRequestFile{"x", "renamed", 4294967295, 0, ""},
                   R"({"filename":"x","status":"renamed","additions":4294967295,)"
                   R"("deletions":0,"patch":""})");
}

TEST(FilePageJson, OtherAcceptedForms) {
  // Without `nextPage` the page is the last one; without `patch` the file has none.
  expect_reads(
      R"({"files":[{"filename":"a","status":"removed","additions":0,"deletions":9,)"
      R"("sha":"abc"}]})",
      PullRequestFilePage{{PullRequestFile{"a", "removed", 0, 9, std::nullopt}}, std::nullopt},
      R"({"files":[{"filename":"a","status":"removed","additions":0,"deletions":9,)"
      R"("patch":null}],"nextPage":null})");
  expect_reads(R"([[],7])", PullRequestFilePage{{}, 7}, R"({"files":[],"nextPage":7})");
  expect_reads(R"(["a","copied",1,2,null])", PullRequestFile{"a", "copied", 1, 2, std::nullopt},
               R"({"filename":"a","status":"copied","additions":1,"deletions":2,"patch":null})");
}

TEST(FilePageJson, Refusals) {
  expect_refusals({
      {R"({"filename":"a","additions":1,"deletions":2})", reads_from_value<PullRequestFile>(),
       "missing field `status`"},
      {R"({"additions":1})", reads_from_value<PullRequestFile>(), "missing field `filename`"},
      {R"({"filename":"a","status":"added","deletions":2})", reads_from_value<PullRequestFile>(),
       "missing field `additions`"},
      {R"({"filename":"a","status":"added","additions":-1,"deletions":0})",
       reads_from_value<PullRequestFile>(), "invalid value: integer `-1`, expected u32"},
      {R"({"filename":"a","status":"added","additions":-1,"deletions":0})",
       reads_from_text<PullRequestFile>(),
       "invalid value: integer `-1`, expected u32 at line 1 column 47"},
      {R"({"filename":"a","status":"added","additions":1.5,"deletions":0})",
       reads_from_value<PullRequestFile>(), "invalid type: floating point `1.5`, expected u32"},
      {R"({"files":[],"nextPage":4294967296})", reads_from_value<PullRequestFilePage>(),
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"files":[{"filename":"a","status":"added","additions":1}],"nextPage":null})",
       reads_from_value<PullRequestFilePage>(), "missing field `deletions`"},
      {R"({"nextPage":1})", reads_from_value<PullRequestFilePage>(), "missing field `files`"},
      {R"(["a","added",1])", reads_from_value<PullRequestFile>(),
       "invalid length 3, expected struct PullRequestFile with 5 elements"},
  });
}

}  // namespace
}  // namespace vesk::core::pull_request
