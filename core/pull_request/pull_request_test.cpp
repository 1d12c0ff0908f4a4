// JSON forms of the pull request of a branch and its checks.
#include "core/pull_request/pull_request.hpp"

#include <gtest/gtest.h>

#include "testing/json_table.hpp"

namespace vesk::core::pull_request {
namespace {

using namespace vesk::testing;

PullRequest sample() {
  return PullRequest{
      42,
      "Add the panel",
      "https://github.com/o/r/pull/42",
      PullRequestState::Open,
      false,
      ReviewDecision::ReviewRequired,
      "feature",
      "0123abcd",
      "main",
      MergeState::Blocked,
      true,
      {PullRequestCheck{"ci / build", CheckState::Passed, "https://github.com/o/r/actions/runs/1"},
       PullRequestCheck{"lint", CheckState::Pending, std::nullopt}}};
}

const std::string kSampleText =
    R"({"number":42,"title":"Add the panel","url":"https://github.com/o/r/pull/42",)"
    R"("state":"open","isDraft":false,"review":"reviewRequired","headBranch":"feature",)"
    R"("headSha":"0123abcd","baseBranch":"main","mergeState":"blocked","autoMerge":true,)"
    R"("checks":[{"name":"ci / build","state":"passed",)"
    R"("detailsUrl":"https://github.com/o/r/actions/runs/1"},)"
    R"({"name":"lint","state":"pending","detailsUrl":null}]})";

TEST(PullRequestJson, CanonicalForms) {
  expect_canonical(sample(), kSampleText);

  PullRequest merged = sample();
  merged.number = 4294967295;
  merged.state = PullRequestState::Merged;
  merged.is_draft = true;
  merged.review = std::nullopt;
  merged.merge_state = MergeState::Unknown;
  merged.checks = {{"a", CheckState::Failed, std::nullopt}, {"b", CheckState::Skipped, "u"}};
  expect_canonical(
      merged,
      R"({"number":4294967295,"title":"Add the panel","url":"https://github.com/o/r/pull/42",)"
      R"("state":"merged","isDraft":true,"review":null,"headBranch":"feature",)"
      R"("headSha":"0123abcd","baseBranch":"main","mergeState":"unknown","autoMerge":true,)"
      R"("checks":[{"name":"a","state":"failed","detailsUrl":null},)"
      R"({"name":"b","state":"skipped","detailsUrl":"u"}]})");

  // A branch without a pull request answers null.
  expect_canonical(std::optional<PullRequest>{}, "null");
  expect_canonical(std::optional<PullRequest>{sample()}, kSampleText);
}

TEST(PullRequestJson, OtherAcceptedForms) {
  // Without `review`: no decision, and the key comes back as null between isDraft and headBranch.
  PullRequest unreviewed = sample();
  unreviewed.review = std::nullopt;
  unreviewed.checks.clear();
  unreviewed.state = PullRequestState::Closed;
  unreviewed.merge_state = MergeState::Conflicting;
  expect_reads(
      R"({"checks":[],"autoMerge":true,"mergeState":"conflicting","baseBranch":"main",)"
      R"("headSha":"0123abcd","headBranch":"feature","isDraft":false,"state":"closed",)"
      R"("url":"https://github.com/o/r/pull/42","title":"Add the panel","number":42,"extra":1})",
      unreviewed,
      R"({"number":42,"title":"Add the panel","url":"https://github.com/o/r/pull/42",)"
      R"("state":"closed","isDraft":false,"review":null,"headBranch":"feature",)"
      R"("headSha":"0123abcd","baseBranch":"main","mergeState":"conflicting","autoMerge":true,)"
      R"("checks":[]})");

  // A check without `detailsUrl` reads as one whose link is null.
  expect_reads(R"({"name":"n","state":"passed"})", PullRequestCheck{"n", CheckState::Passed, {}},
               R"({"name":"n","state":"passed","detailsUrl":null})");
  expect_reads(R"(["n","failed",null])", PullRequestCheck{"n", CheckState::Failed, {}},
               R"({"name":"n","state":"failed","detailsUrl":null})");
  expect_reads(R"({"clean":null})", MergeState::Clean, R"("clean")");
}

TEST(PullRequestJson, Refusals) {
  const auto without = [](std::string_view key) {
    json::Value v = json::parse(kSampleText);
    v.as_object().erase(std::string(key));
    return json::to_string(v);
  };
  expect_refusals({
      {without("number"), reads_from_value<PullRequest>(), "missing field `number`"},
      {without("headSha"), reads_from_value<PullRequest>(), "missing field `headSha`"},
      {without("checks"), reads_from_value<PullRequest>(), "missing field `checks`"},
      {"{}", reads_from_value<PullRequest>(), "missing field `number`"},
      {R"({"review":"approved"})", reads_from_value<PullRequest>(), "missing field `number`"},
      {R"({"number":4294967296})", reads_from_value<PullRequest>(),
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"number":-1})", reads_from_value<PullRequest>(), "invalid value: integer `-1`, expected u32"},
      {R"({"number":42.0})", reads_from_value<PullRequest>(),
       "invalid type: floating point `42.0`, expected u32"},
      {R"({"number":4e1})", reads_from_text<PullRequest>(),
       "invalid type: floating point `40.0`, expected u32 at line 1 column 13"},
      {R"({"number":"42"})", reads_from_value<PullRequest>(),
       "invalid type: string \"42\", expected u32"},
      {R"({"state":"draft"})", reads_from_value<PullRequest>(),
       "unknown variant `draft`, expected one of `open`, `closed`, `merged`"},
      {R"({"review":"rejected"})", reads_from_value<PullRequest>(),
       "unknown variant `rejected`, expected one of `approved`, `changesRequested`, "
       "`reviewRequired`"},
      {R"({"mergeState":"BLOCKED"})", reads_from_value<PullRequest>(),
       "unknown variant `BLOCKED`, expected one of `clean`, `blocked`, `conflicting`, "
       "`unstable`, `unknown`"},
      {R"({"checks":[{"name":"n","state":"running"}]})", reads_from_value<PullRequest>(),
       "unknown variant `running`, expected one of `passed`, `failed`, `pending`, `skipped`"},
      {R"({"checks":[{"state":"passed"}]})", reads_from_value<PullRequest>(), "missing field `name`"},
      {R"({"isDraft":null})", reads_from_value<PullRequest>(), "invalid type: null, expected a boolean"},
      {R"(["n","passed"])", reads_from_value<PullRequestCheck>(),
       "invalid length 2, expected struct PullRequestCheck with 3 elements"},
  });
}

}  // namespace
}  // namespace vesk::core::pull_request
