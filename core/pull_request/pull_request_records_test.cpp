// JSON forms of the requests on pull requests: actions, merge methods, the creation request and
// the GitHub remote request.
#include "core/pull_request/pull_request_records.hpp"

#include <gtest/gtest.h>

#include "testing/json_table.hpp"

namespace vesk::core::pull_request {
namespace {

using namespace vesk::testing;

TEST(PullRequestRecordsJson, CanonicalForms) {
  expect_canonical(PullRequestAction{action::Close{}}, R"({"kind":"close"})");
  expect_canonical(PullRequestAction{action::Reopen{}}, R"({"kind":"reopen"})");
  expect_canonical(PullRequestAction{action::MarkReady{}}, R"({"kind":"markReady"})");
  expect_canonical(PullRequestAction{action::MarkDraft{}}, R"({"kind":"markDraft"})");
  expect_canonical(PullRequestAction{action::Merge{MergeMethod::Squash, false}},
                   R"({"kind":"merge","method":"squash","auto":false})");
  expect_canonical(PullRequestAction{action::Merge{MergeMethod::Rebase, true}},
                   R"({"kind":"merge","method":"rebase","auto":true})");
  expect_canonical(
      std::vector<MergeMethod>{MergeMethod::Merge, MergeMethod::Squash, MergeMethod::Rebase},
      R"(["merge","squash","rebase"])");
  expect_canonical(
      CreatePullRequestRequest{"main", "Fix \"quotes\"", "line 1\nline 2", true},
      R"({"base":"main","title":"Fix \"quotes\"","body":"line 1\nline 2","draft":true})");
  expect_canonical(CreateRemoteRequest{"octo-org", "tool", RepoVisibility::Public, false},
                   R"({"owner":"octo-org","name":"tool","visibility":"public","push":false})");
  expect_canonical(CreateRemoteRequest{"me", "x", RepoVisibility::Private, true},
                   R"({"owner":"me","name":"x","visibility":"private","push":true})");
}

TEST(PullRequestRecordsJson, OtherAcceptedForms) {
  const PullRequestAction squash{action::Merge{MergeMethod::Squash, false}};
  const std::string squash_text = R"({"kind":"merge","method":"squash","auto":false})";
  // The tag may stand anywhere; other keys of a unit action are ignored.
  expect_reads(R"({"method":"squash","auto":false,"kind":"merge"})", squash, squash_text);
  expect_reads(R"({"method":"squash","kind":"close","auto":7})", PullRequestAction{action::Close{}},
               R"({"kind":"close"})");
  // An action may be an array: the tag first, then the fields.
  expect_reads(R"(["merge","squash",false])", squash, squash_text);
  expect_reads(R"(["reopen"])", PullRequestAction{action::Reopen{}}, R"({"kind":"reopen"})");
  // A unit variant may be an object whose only key is its name, holding null.
  expect_reads(R"({"rebase":null})", MergeMethod::Rebase, R"("rebase")");
  expect_reads(R"({"private":null})", RepoVisibility::Private, R"("private")");
  // From a parsed value that key may also hold an empty object.
  EXPECT_EQ(json::from_value<MergeMethod>(json::parse(R"({"squash":{}})")), MergeMethod::Squash);
  EXPECT_EQ(json::from_value<RepoVisibility>(json::parse(R"({"public":{}})")), RepoVisibility::Public);
  EXPECT_EQ(json::from_value<PullRequestAction>(
                json::parse(R"({"kind":"merge","method":{"merge":{}},"auto":false})")),
            (PullRequestAction{action::Merge{MergeMethod::Merge, false}}));
  // Keys that name no field are ignored; records also read from arrays.
  expect_reads(R"({"draft":false,"extra":{"a":[1]},"body":"","title":"t","base":"dev"})",
               CreatePullRequestRequest{"dev", "t", "", false},
               R"({"base":"dev","title":"t","body":"","draft":false})");
  expect_reads(R"(["dev","t","b",true])", CreatePullRequestRequest{"dev", "t", "b", true},
               R"({"base":"dev","title":"t","body":"b","draft":true})");
  expect_reads(R"(["me","x","public",false])",
               CreateRemoteRequest{"me", "x", RepoVisibility::Public, false},
               R"({"owner":"me","name":"x","visibility":"public","push":false})");
}

TEST(PullRequestRecordsJson, Refusals) {
  const std::string actions = "one of `merge`, `close`, `reopen`, `markReady`, `markDraft`";
  expect_refusals({
      {R"({"method":"merge","auto":true})", reads_from_value<PullRequestAction>(),
       "missing field `kind`"},
      {R"({"kind":"squash"})", reads_from_value<PullRequestAction>(),
       "unknown variant `squash`, expected " + actions},
      {R"({"kind":"Merge","method":"merge","auto":true})", reads_from_value<PullRequestAction>(),
       "unknown variant `Merge`, expected " + actions},
      {R"({"kind":"merge"})", reads_from_value<PullRequestAction>(), "missing field `method`"},
      {R"({"kind":"merge","method":"squash"})", reads_from_value<PullRequestAction>(),
       "missing field `auto`"},
      {R"({"kind":"merge","method":"fast-forward","auto":false})", reads_from_value<PullRequestAction>(),
       "unknown variant `fast-forward`, expected one of `merge`, `squash`, `rebase`"},
      {R"({"kind":"merge","method":"merge","auto":"yes"})", reads_from_value<PullRequestAction>(),
       "invalid type: string \"yes\", expected a boolean"},
      {R"(["merge","squash"])", reads_from_value<PullRequestAction>(),
       "invalid length 1, expected struct variant PullRequestAction::Merge with 2 elements"},
      {R"([])", reads_from_value<PullRequestAction>(), "missing field `kind`"},
      {R"("close")", reads_from_value<PullRequestAction>(),
       "invalid type: string \"close\", expected internally tagged enum PullRequestAction"},
      {R"({"kind":"close","kind":"reopen"})", reads_from_text<PullRequestAction>(),
       "duplicate field `kind` at line 1 column 22"},
      // Read on its own, the tag is a name: an index counts only inside a value taken whole
      // first, as an operation takes its fields.
      {R"({"kind":1})", reads_from_value<PullRequestAction>(),
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":1})", reads_from_text<PullRequestAction>(),
       "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"([4])", reads_from_text<PullRequestAction>(),
       "invalid type: integer `4`, expected variant identifier at line 1 column 2"},
      {R"({"kind":-1})", reads_from_value<PullRequestAction>(),
       "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":1.0})", reads_from_value<PullRequestAction>(),
       "invalid type: floating point `1.0`, expected variant identifier"},
      {R"(1)", reads_from_value<MergeMethod>(), "invalid type: integer `1`, expected string or map"},
      {R"({"squash":{}})", reads_from_text<MergeMethod>(),
       "invalid type: map, expected unit at line 1 column 10"},
      {R"({"squash":{"a":null}})", reads_from_value<MergeMethod>(), "invalid type: map, expected unit"},
      {R"({"draft":true,"base":"main","title":"t"})", reads_from_value<CreatePullRequestRequest>(),
       "missing field `body`"},
      {R"({"base":"main","title":"t","body":"b"})", reads_from_value<CreatePullRequestRequest>(),
       "missing field `draft`"},
      {R"(["main","t","b"])", reads_from_value<CreatePullRequestRequest>(),
       "invalid length 3, expected struct CreatePullRequestRequest with 4 elements"},
      {R"("main")", reads_from_value<CreatePullRequestRequest>(),
       "invalid type: string \"main\", expected struct CreatePullRequestRequest"},
      {R"({"base":"a","base":"b","title":"t","body":"b","draft":false})",
       reads_from_text<CreatePullRequestRequest>(), "duplicate field `base` at line 1 column 18"},
      {R"({"owner":"me","name":"x","visibility":"internal","push":true})",
       reads_from_value<CreateRemoteRequest>(),
       "unknown variant `internal`, expected `private` or `public`"},
      {R"({"owner":"me","name":"x","visibility":"Public","push":true})",
       reads_from_value<CreateRemoteRequest>(),
       "unknown variant `Public`, expected `private` or `public`"},
      {R"({"owner":"me","name":"x","push":true})", reads_from_value<CreateRemoteRequest>(),
       "missing field `visibility`"},
      {R"(true)", reads_from_value<CreateRemoteRequest>(),
       "invalid type: boolean `true`, expected struct CreateRemoteRequest"},
  });
}

}  // namespace
}  // namespace vesk::core::pull_request
