// JSON forms of a pull request's discussion: comments, reviews and review threads.
#include "core/pull_request/discussion_records.hpp"

#include <gtest/gtest.h>

#include "testing/json_table.hpp"

namespace vesk::core::pull_request {
namespace {

using namespace vesk::testing;

const DiscussionComment kComment{"IC_1", "alice", "Looks good", "2024-05-01T10:00:00Z",
                                 "https://github.com/o/r/pull/1#issuecomment-1"};
const std::string kCommentText =
    R"({"id":"IC_1","author":"alice","body":"Looks good","createdAt":"2024-05-01T10:00:00Z",)"
    R"("url":"https://github.com/o/r/pull/1#issuecomment-1"})";

TEST(DiscussionRecordsJson, CanonicalForms) {
  expect_canonical(Discussion{}, R"({"comments":[],"reviews":[],"threads":[],"threadsError":null})");
  expect_canonical(Discussion{{}, {}, {}, "gh did not answer in time"},
                   R"({"comments":[],"reviews":[],"threads":[],"threadsError":"gh did not answer in time"})");
  expect_canonical(
      Discussion{{kComment},
                 {ReviewSummary{"bob", ReviewVerdict::ChangesRequested, "", "2024-05-02"},
                  ReviewSummary{"carol", ReviewVerdict::Pending, "draft", "x"}},
                 {ReviewThread{"PRRT_1", "src/a.cpp", 12, false, true, {kComment}},
                  ReviewThread{"PRRT_2", "", std::nullopt, true, false, {}}}},
      R"({"comments":[)" + kCommentText + "]," +
          R"("reviews":[{"author":"bob","verdict":"changesRequested","body":"",)"
          R"("submittedAt":"2024-05-02"},)"
          R"({"author":"carol","verdict":"pending","body":"draft","submittedAt":"x"}],)"
          R"("threads":[{"id":"PRRT_1","path":"src/a.cpp","line":12,"resolved":false,)"
          R"("outdated":true,"comments":[)" +
          kCommentText + "]}," +
          R"({"id":"PRRT_2","path":"","line":null,"resolved":true,"outdated":false,)"
          R"("comments":[]}],"threadsError":null})");
  for (const auto& [verdict, text] : std::vector<std::pair<ReviewVerdict, std::string>>{
           {ReviewVerdict::Approved, R"("approved")"},
           {ReviewVerdict::ChangesRequested, R"("changesRequested")"},
           {ReviewVerdict::Commented, R"("commented")"},
           {ReviewVerdict::Dismissed, R"("dismissed")"},
           {ReviewVerdict::Pending, R"("pending")"}}) {
    expect_canonical(verdict, text);
  }
}

TEST(DiscussionRecordsJson, OtherAcceptedForms) {
  const ReviewThread lineless{"T", "p", std::nullopt, false, false, {}};
  const std::string lineless_text =
      R"({"id":"T","path":"p","line":null,"resolved":false,"outdated":false,"comments":[]})";
  expect_reads(R"({"comments":[],"outdated":false,"resolved":false,"path":"p","id":"T"})", lineless,
               lineless_text);
  expect_reads(lineless_text, lineless, lineless_text);
  expect_reads(R"(["T","p",null,false,false,[]])", lineless, lineless_text);
  // An answer without `threadsError` (a server that does not send it) reads as threads read.
  expect_reads(R"({"threads":[],"reviews":[],"comments":[],"pageInfo":{"hasNextPage":false}})",
               Discussion{}, R"({"comments":[],"reviews":[],"threads":[],"threadsError":null})");
}

TEST(DiscussionRecordsJson, Refusals) {
  expect_refusals({
      {R"({"author":"a","verdict":"rejected","body":"","submittedAt":""})",
       reads_from_value<ReviewSummary>(),
       "unknown variant `rejected`, expected one of `approved`, `changesRequested`, "
       "`commented`, `dismissed`, `pending`"},
      {R"({"author":"a","verdict":"APPROVED","body":"","submittedAt":""})",
       reads_from_value<ReviewSummary>(),
       "unknown variant `APPROVED`, expected one of `approved`, `changesRequested`, "
       "`commented`, `dismissed`, `pending`"},
      {R"({"id":"T","path":"p","line":-3,"resolved":false,"outdated":false,"comments":[]})",
       reads_from_value<ReviewThread>(), "invalid value: integer `-3`, expected u32"},
      {R"({"id":"T","path":"p","line":4294967296})", reads_from_value<ReviewThread>(),
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"T","path":"p","resolved":false,"comments":[]})", reads_from_value<ReviewThread>(),
       "missing field `outdated`"},
      {R"({"comments":[],"reviews":[]})", reads_from_value<Discussion>(), "missing field `threads`"},
      // One bad element fails the whole discussion.
      {R"({"comments":[{"id":"1","author":"a","body":"b","url":"u"}],"reviews":[],"threads":[]})",
       reads_from_value<Discussion>(), "missing field `createdAt`"},
      {R"({"comments":[],"reviews":[],"threads":[{"id":"T","path":"p","resolved":false,)"
       R"("outdated":false,"comments":[{}]}]})",
       reads_from_value<Discussion>(), "missing field `id`"},
      {R"({"comments":null,"reviews":[],"threads":[]})", reads_from_value<Discussion>(),
       "invalid type: null, expected a sequence"},
  });
}

}  // namespace
}  // namespace vesk::core::pull_request
