// Free texts of GitHub's answers on their way into connector records: labels lose control and
// bidirectional-override characters and stop at 160 characters, timestamps pass only in their
// plain form, and file patches are bounded per file (12,288 bytes) and per page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "github/pull_records.hpp"
#include "github/rest_answers.hpp"

namespace vesk::github {

inline constexpr size_t kLargestFilePatch = 12'288;

std::string clean_label(std::string_view text, std::string_view fallback);
std::string clean_timestamp(std::string_view text);

GitHubPullRequest pull_request_entry(const PullResponse& pull, std::string_view repository_web);
GitHubWorkflowRun workflow_run_entry(const WorkflowResponse& run, std::string_view repository_web);
GitHubCheck check_entry(const CheckResponse& check);

// One file of a files page; `page_budget` is the page's remaining patch bytes, lowered in place.
GitHubPullFile pull_file_entry(FileResponse file, size_t& page_budget);

}  // namespace vesk::github
