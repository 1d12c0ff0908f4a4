// The readers and writers of the pull-request records, compiled once.
#include "core/pull_request/check_log.hpp"
#include "core/pull_request/creation_records.hpp"
#include "core/pull_request/discussion_records.hpp"
#include "core/pull_request/file_page.hpp"
#include "core/pull_request/pull_request.hpp"

namespace vesk::core::pull_request {

VESK_JSON_DEFINE_CODEC(CheckLog);
VESK_JSON_DEFINE_CODEC(PullRequestForm);
VESK_JSON_DEFINE_CODEC(GitHubAccount);
VESK_JSON_DEFINE_CODEC(DraftedPullRequest);
VESK_JSON_DEFINE_CODEC(CreatedPullRequest);
VESK_JSON_DEFINE_CODEC(Discussion);
VESK_JSON_DEFINE_CODEC(PullRequestFilePage);
VESK_JSON_DEFINE_CODEC(PullRequest);

}  // namespace vesk::core::pull_request
