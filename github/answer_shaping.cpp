#include "github/answer_shaping.hpp"

#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

namespace vesk::github {

namespace {

constexpr size_t kLongestLabel = 160;
constexpr size_t kLongestTimestamp = 40;

// Control characters, embeddings, overrides and isolates; the bidirectional marks stay in a label.
bool is_removed(char32_t c) {
  return core::text::is_control(c) || core::text::is_bidi_embedding_or_isolate(c);
}

}  // namespace

std::string clean_label(std::string_view text, std::string_view fallback) {
  namespace t = core::text;
  const std::string_view trimmed = t::trim(text);
  std::string out;
  size_t kept = 0;
  for (size_t pos = 0; pos < trimmed.size() && kept < kLongestLabel;) {
    const size_t start = pos;
    const auto c = t::next_code_point(trimmed, pos);
    if (c && is_removed(*c)) continue;
    out.append(trimmed.substr(start, pos - start));
    ++kept;
  }
  return out.empty() ? std::string(fallback) : out;
}

std::string clean_timestamp(std::string_view text) {
  if (text.size() > kLongestTimestamp) return {};
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ':' ||
                    c == 'T' || c == 'Z';
    if (!ok) return {};
  }
  return std::string(text);
}

GitHubPullRequest pull_request_entry(const PullResponse& pull, std::string_view repository_web) {
  return {pull.number, clean_label(pull.title, "Pull request"), pull.draft,
          clean_timestamp(pull.updated_at),
          std::string(repository_web) + "/pull/" + std::to_string(pull.number)};
}

GitHubWorkflowRun workflow_run_entry(const WorkflowResponse& run, std::string_view repository_web) {
  GitHubWorkflowRun out;
  out.id = run.id;
  out.name = run.name ? clean_label(*run.name, "Workflow") : std::string("Workflow");
  out.status = clean_label(run.status, "unknown");
  if (run.conclusion) out.conclusion = clean_label(*run.conclusion, "unknown");
  out.updated_at = clean_timestamp(run.updated_at);
  out.url = std::string(repository_web) + "/actions/runs/" + std::to_string(run.id);
  return out;
}

GitHubCheck check_entry(const CheckResponse& check) {
  GitHubCheck out;
  out.id = check.id;
  out.name = clean_label(check.name, "Check");
  out.status = clean_label(check.status, "unknown");
  if (check.conclusion) out.conclusion = clean_label(*check.conclusion, "unknown");
  return out;
}

GitHubPullFile pull_file_entry(FileResponse file, size_t& page_budget) {
  GitHubPullFile out;
  out.path = std::move(file.filename);
  out.previous_path = std::move(file.previous_filename);
  out.status = clean_label(file.status, "unknown");
  out.additions = file.additions;
  out.deletions = file.deletions;
  if (!file.patch || file.patch->empty()) {
    out.patch_status = GitHubPatchStatus::Unavailable;
  } else if (file.patch->size() <= kLargestFilePatch && file.patch->size() <= page_budget) {
    page_budget -= file.patch->size();
    out.patch = std::move(file.patch);
    out.patch_status = GitHubPatchStatus::Available;
  } else {
    out.patch_status = GitHubPatchStatus::OmittedByLimit;
  }
  return out;
}

}  // namespace vesk::github
