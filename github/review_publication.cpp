#include "github/review_publication.hpp"

#include <set>
#include <tuple>

#include "core/text/utf8.hpp"
#include "github/answer_checks.hpp"
#include "github/app_pull_reads.hpp"
#include "github/patch_anchors.hpp"

namespace vesk::github {

namespace {

constexpr size_t kMostComments = 12;
constexpr size_t kLongestReview = 12'288;
constexpr size_t kLongestComment = 4'096;

// Not blank, at most `most` bytes, and no control character but tab, line feed and return.
bool is_bounded_text(std::string_view text, size_t most) {
  if (text.size() > most) return false;
  bool blank = true;
  for (size_t pos = 0; pos < text.size();) {
    const auto c = core::text::next_code_point(text, pos);
    if (!c) {
      blank = false;
      continue;
    }
    if ((*c < 0x20 && *c != '\t' && *c != '\n' && *c != '\r') || (*c >= 0x7F && *c <= 0x9F)) return false;
    if (!core::text::is_whitespace(*c)) blank = false;
  }
  return !blank;
}

}  // namespace

void validate_review_draft(const GitHubPrRevision& revision, const GitHubReviewDraft& draft) {
  check_revision_shas(revision);
  if (draft.comments.size() > kMostComments || !is_bounded_text(draft.body, kLongestReview)) {
    throw GitHubApiError::message(kDraftOutOfBounds);
  }
  std::set<std::tuple<std::string, uint32_t, GitHubReviewSide>> seen;
  for (const auto& c : draft.comments) {
    if (!is_safe_repo_path(c.path) || c.line == 0 || !is_bounded_text(c.body, kLongestComment) ||
        !seen.emplace(c.path, c.line, c.side).second) {
      throw GitHubApiError::message(kDraftOutOfBounds);
    }
  }
}

std::string review_request_body(const GitHubPrRevision& revision, const GitHubReviewDraft& draft) {
  return ::vesk::core::json::to_string(ReviewRequest{"COMMENT", revision.head_sha, draft.body, draft.comments});
}

GitHubPublishedReview publish_comment_review(const InstallationClient& credential, uint64_t number,
                                             const GitHubPrRevision& revision, const GitHubReviewDraft& draft) {
  if (!is_github_id(number)) throw GitHubApiError::repository_unavailable();
  RequestBudget budget = new_request_budget();
  const InstallationRepo scope = check_publication_scope(credential, budget);
  const PullTarget target = make_pull_target(CredentialKind::Installation, credential.token, credential.client,
                                             credential.repository_id, scope.full_name, number);
  const Pull p1 = read_github_pull(target, budget);
  same_revision(p1, revision);
  if (p1.state != "open") throw GitHubApiError::message(kNoLongerOpen);
  if (!draft.comments.empty()) {
    check_comment_anchors(p1.changed_files, draft.comments, [&](uint32_t page) {
      std::vector<PatchedFile> files;
      for (auto& f : read_pull_files_page(target, budget, p1, page)) files.push_back({f.filename, f.patch});
      return files;
    });
    const Pull p2 = read_github_pull(target, budget);
    if (p2.head.sha != revision.head_sha || p2.base.sha != revision.base_sha || p2.id != p1.id || p2.state != "open" ||
        p2.changed_files != p1.changed_files) {
      throw GitHubApiError::message(kPullChanged);
    }
  }
  const ReviewResponse answer = post_review(credential.client, budget, credential.token, scope.full_name, number,
                                            review_request_body(revision, draft));
  const std::string pull_url =
      credential.client.api_base() + "/repos/" + scope.full_name + "/pulls/" + std::to_string(number);
  if (!is_github_id(answer.id) || answer.commit_id != revision.head_sha || answer.state != "COMMENTED" ||
      answer.pull_request_url != pull_url) {
    throw ReviewNotConfirmed();
  }
  return {answer.id, answer.commit_id,
          credential.client.web_base() + "/" + scope.full_name + "/pull/" + std::to_string(number) +
              "#pullrequestreview-" + std::to_string(answer.id)};
}

}  // namespace vesk::github
