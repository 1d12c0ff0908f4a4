#include <gtest/gtest.h>

#include "github/broker_records.hpp"
#include "github/connector_records.hpp"
#include "github/pull_records.hpp"
#include "github/rest_answers.hpp"
#include "github/review_draft.hpp"

namespace vesk::github {
namespace {

namespace json = vesk::core::json;

template <class T>
bool reads(const std::string& text) {
  try {
    json::from_str<T>(text);
    return true;
  } catch (const json::Error&) {
    return false;
  }
}

TEST(ConnectorRecords, ReadStrictlyByShape) {
  struct Case {
    bool (*read)(const std::string&);
    std::string text;
    bool ok;
  };
  const std::string repo = "{\"installationId\":1,\"id\":2,\"fullName\":\"o/r\",\"private\":false}";
  const std::string rev = "{\"headSha\":\"h\",\"baseSha\":\"b\"}";
  const std::string file = "{\"path\":\"a\",\"status\":\"added\",\"additions\":1,\"deletions\":0,\"patchStatus\":\"omittedByLimit\"}";
  const auto details = [&](const std::string& revision, bool with_truncated, bool with_author) {
    return "{\"repository\":" + repo + ",\"id\":9,\"number\":3,\"revision\":" + revision +
           ",\"title\":\"t\",\"body\":\"b\"" + (with_truncated ? ",\"bodyTruncated\":false" : "") +
           ",\"state\":\"open\",\"draft\":false,\"merged\":false,\"changedFiles\":1" +
           (with_author ? ",\"author\":\"me\"" : "") +
           ",\"headRef\":\"h\",\"baseRef\":\"m\",\"updatedAt\":\"\",\"url\":\"u\"}";
  };
  for (const Case& c : std::vector<Case>{
           {reads<GitHubIdentity>, "{\"id\":1,\"login\":\"x\",\"extra\":[1]}", true},
           {reads<GitHubIdentity>, "{\"id\":1}", false},
           {reads<GitHubIdentity>, "{\"id\":1,\"login\":\"x\",\"login\":\"y\"}", false},
           {reads<Login>, "{\"attemptId\":\"a\",\"proof\":\"p\",\"authorizationUrl\":\"u\"}", true},
           {reads<Login>, "{\"attemptId\":\"a\",\"proof\":\"p\",\"authorizationUrl\":\"u\",\"x\":1}", false},
           // The broker's answers are closed; the records nested in them are not.
           {reads<LinkedAccount>, "{\"identity\":{\"id\":1,\"login\":\"x\",\"extra\":1},\"token\":\"t\"}", true},
           {reads<LinkedAccount>, "{\"identity\":{\"id\":1,\"login\":\"x\"},\"token\":\"t\",\"x\":1}", false},
           {reads<ScopedGrant>, "{\"repository\":" + repo + ",\"token\":\"t\"}", true},
           {reads<ScopedGrant>, "{\"repository\":" + repo + ",\"token\":\"t\",\"x\":1}", false},
           {reads<Receipt>, "{\"ok\":false}", true},
           {reads<Receipt>, "{\"ok\":true,\"x\":1}", false},
           {reads<Receipt>, "{}", false},
           {reads<GitHubWorkflowRun>, "{\"id\":1,\"name\":\"n\",\"status\":\"s\",\"conclusion\":null,\"updatedAt\":\"t\",\"url\":\"u\"}", true},
           {reads<GitHubPullRequest>, "{\"number\":-1,\"title\":\"t\",\"draft\":false,\"updatedAt\":\"\",\"url\":\"u\"}", false},
           {reads<GitHubPullRequest>, "{\"number\":1.5,\"title\":\"t\",\"draft\":false,\"updatedAt\":\"\",\"url\":\"u\"}", false},
           {reads<GitHubPullRequest>, "{\"number\":1e2,\"title\":\"t\",\"draft\":false,\"updatedAt\":\"\",\"url\":\"u\"}", false},
           {reads<GitHubRepository>, "{\"installationId\":1,\"id\":18446744073709551616,\"fullName\":\"o/r\",\"private\":false}", false},
           {reads<GitHubRepository>, "{\"installationId\":1,\"id\":2,\"fullName\":\"o/r\",\"private\":\"true\"}", false},
           {reads<GitHubRepository>, "[1,2,\"o/r\",true]", true},
           {reads<GitHubRepository>, "[1,2,\"o/r\"]", false},
           {reads<GitHubRepository>, "[1,2,\"o/r\",true,5]", false},
           {reads<GitHubSummary>, "{\"repository\":" + repo + ",\"pullRequests\":[],\"workflowRuns\":[],\"checks\":[]}", true},
           {reads<GitHubSummary>, "{\"repository\":" + repo + ",\"pullRequests\":null,\"workflowRuns\":[],\"checks\":[]}", false},
           {reads<GitHubSummary>, "{\"repository\":" + repo + ",\"workflowRuns\":[],\"checks\":[]}", false},
           {reads<GitHubSummary>, "{\"repository\":" + repo + ",\"pullRequests\":[],\"workflowRuns\":[],\"checks\":[]} {}", false},
           // In the positional form an optional key's element must be there, null for none.
           {reads<GitHubSummary>, "[" + repo + ",[],[],[],null]", true},
           {reads<GitHubSummary>, "[" + repo + ",[],[],[]]", false},
           {reads<GitHubCheck>, "[1,\"n\",\"s\",null]", true},
           {reads<GitHubCheck>, "[1,\"n\",\"s\"]", false},
           {reads<GitHubWorkflowRun>, "[1,\"n\",\"s\",null,\"t\",\"u\"]", true},
           {reads<GitHubWorkflowRun>, "{\"id\":1,\"name\":\"n\",\"status\":\"s\",\"url\":\"u\"}", false},
           {reads<GitHubWorkflowRun>, "{\"id\":1,\"name\":\"n\",\"status\":\"s\",\"updatedAt\":\"t\",\"url\":\"u\"}", true},
           {reads<GitHubPrRevision>, "{\"headSha\":\"h\",\"baseSha\":\"b\",\"x\":1}", false},
           {reads<GitHubPrRevision>, "{\"headSha\":\"h\"}", false},
           {reads<GitHubPullRequestDetails>, details(rev, true, false), true},
           {reads<GitHubPullRequestDetails>, details(rev, false, true), false},
           {reads<GitHubPullRequestDetails>, details("{\"headSha\":\"h\",\"baseSha\":\"b\",\"x\":1}", true, true), false},
           {reads<GitHubPullFile>, file, true},
           {reads<GitHubPullFile>, "{\"path\":\"a\",\"status\":\"added\",\"additions\":1,\"deletions\":0,\"patchStatus\":\"OmittedByLimit\"}", false},
           {reads<GitHubPullFile>, "{\"path\":\"a\",\"status\":\"added\",\"additions\":4294967296,\"deletions\":0,\"patchStatus\":\"available\"}", false},
           {reads<GitHubPullFile>, "{\"path\":\"a\",\"status\":\"added\",\"additions\":4294967295,\"deletions\":0,\"patchStatus\":\"available\"}", true},
           {reads<GitHubPullFilesPage>, "{\"revision\":" + rev + ",\"page\":1,\"maxPages\":3,\"totalChangedFiles\":0,\"filesLimited\":false,\"files\":[]}", true},
           {reads<GitHubPullFilesPage>, "{\"revision\":" + rev + ",\"page\":1,\"maxPages\":3,\"totalChangedFiles\":0,\"filesLimited\":false,\"files\":[" + file + ",{}]}", false},
           {reads<GitHubPublishedReview>, "{\"id\":1,\"url\":\"u\"}", false},
           {reads<GitHubReviewDraft>, "{\"body\":\"b\"}", true},
           {reads<GitHubReviewDraft>, "{\"body\":\"b\",\"comments\":[{\"path\":\"a\",\"line\":1,\"side\":\"left\",\"body\":\"c\"}]}", false},
           {reads<GitHubReviewDraft>, "{\"body\":\"b\",\"event\":\"APPROVE\"}", false},
       }) {
    EXPECT_EQ(c.read(c.text), c.ok) << c.text;
  }
}

// GitHub's answers are objects all the way down: a record nested in an answer is not read from a
// positional array either.
TEST(RestAnswers, NestedRecordsAreReadOnlyFromObjects) {
  const auto failure = [](auto read) {
    try {
      read();
      return std::string();
    } catch (const json::Error& e) {
      return std::string(e.what());
    }
  };
  const std::string repo = "{\"id\":2,\"full_name\":\"o/r\"}";
  const auto pull = [&](const std::string& head, const std::string& base) {
    return "{\"id\":1,\"number\":3,\"title\":\"t\",\"state\":\"open\",\"draft\":false,"
           "\"merged\":false,\"changed_files\":1,\"user\":{\"login\":\"u\"},\"updated_at\":\"x\","
           "\"head\":" +
           head + ",\"base\":" + base + "}";
  };
  const std::string head = "{\"sha\":\"s\",\"ref\":\"h\"}";
  const std::string base = "{\"repo\":" + repo + ",\"sha\":\"b\",\"ref\":\"main\"}";
  EXPECT_EQ(read_rest_answer<Pull>(pull(head, base)).base.repo.full_name, "o/r");
  EXPECT_EQ(failure([&] { read_rest_answer<Pull>(pull("[\"s\",\"h\"]", base)); }),
            "invalid type: sequence, expected struct PullRevision at line 1 column 138");
  EXPECT_EQ(
      failure([&] {
        read_rest_answer<Pull>(pull(head, "{\"repo\":[2,\"o/r\"],\"sha\":\"b\",\"ref\":\"m\"}"));
      }),
      "invalid type: sequence, expected struct InstallationRepo at line 1 column 175");
  EXPECT_EQ(
      failure([] {
        read_rest_answer<InstallationPage>("{\"total_count\":1,\"installations\":[[1,{},null]]}");
      }),
      "invalid type: sequence, expected struct Installation at line 1 column 34");
  EXPECT_EQ(failure([] {
              read_rest_answer<std::vector<FileResponse>>("[[\"f\",null,\"added\",1,0,null]]");
            }),
            "invalid type: sequence, expected struct FileResponse at line 1 column 1");
  EXPECT_EQ(
      failure([] {
        read_rest_answer<CheckPage>(
            "{\"check_runs\":[{\"id\":1,\"name\":\"n\",\"status\":\"s\",\"check_suite\":[4]}]}");
      }),
      "invalid type: sequence, expected struct ResourceId at line 1 column 61");
}

// A short array names the first element that is missing: an optional one counts as required.
TEST(ConnectorRecords, AShortArrayNamesItsFirstMissingElement) {
  const auto failure = [](auto read) {
    try {
      read();
      return std::string();
    } catch (const json::Error& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(failure([] { json::from_str<GitHubPullFile>(R"(["a",null,"added",1,0])"); }),
            "invalid length 5, expected struct GitHubPullFile with 7 elements at line 1 column 22");
  EXPECT_EQ(failure([] { json::from_str<GitHubPullFile>(R"(["a"])"); }),
            "invalid length 1, expected struct GitHubPullFile with 7 elements at line 1 column 5");
}

TEST(ConnectorRecords, WriteEveryKeyWithNoneAsNull) {
  GitHubSummary summary;
  summary.repository = {1, 2, "o/r", true};
  summary.workflow_runs.push_back({3, "ci", "completed", std::nullopt, "t", "u"});
  EXPECT_EQ(json::to_string(summary),
            "{\"repository\":{\"installationId\":1,\"id\":2,\"fullName\":\"o/r\",\"private\":true},"
            "\"pullRequests\":[],\"workflowRuns\":[{\"id\":3,\"name\":\"ci\",\"status\":\"completed\","
            "\"conclusion\":null,\"updatedAt\":\"t\",\"url\":\"u\"}],\"checks\":[],\"checksForRunId\":null}");
  GitHubPullFile file{"a", std::nullopt, "added", 1, 0, std::nullopt, GitHubPatchStatus::OmittedByLimit};
  EXPECT_EQ(json::to_string(file),
            "{\"path\":\"a\",\"previousPath\":null,\"status\":\"added\",\"additions\":1,\"deletions\":0,"
            "\"patch\":null,\"patchStatus\":\"omittedByLimit\"}");
}

}  // namespace
}  // namespace vesk::github
