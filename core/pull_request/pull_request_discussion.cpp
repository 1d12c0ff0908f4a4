#include "core/pull_request/pull_request_discussion.hpp"

#include <chrono>

#include "core/pull_request/run_gh.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::pull_request {
namespace {

constexpr std::chrono::seconds kDiscussionLimit{60};
constexpr std::string_view kUnreadable = "gh answered with something Vesk cannot read";

std::string author_login(std::optional<RawAuthor>& author) {
  if (author && author->login) return std::move(*author->login);
  return "ghost";
}

ReviewVerdict verdict_of(std::string_view state) {
  if (state == "APPROVED") return ReviewVerdict::Approved;
  if (state == "CHANGES_REQUESTED") return ReviewVerdict::ChangesRequested;
  if (state == "DISMISSED") return ReviewVerdict::Dismissed;
  if (state == "PENDING") return ReviewVerdict::Pending;
  return ReviewVerdict::Commented;
}

// The first `message` of a GraphQL `errors` list, when the output is an answer that has one.
std::optional<std::string> first_graphql_error(std::string_view output) {
  json::Value answer;
  try {
    answer = json::parse(output);
  } catch (const json::Error&) {
    return std::nullopt;
  }
  const json::Value* errors = answer.is_object() ? answer.get("errors") : nullptr;
  if (errors == nullptr || !errors->is_array() || errors->as_array().empty()) return std::nullopt;
  const json::Value& first = errors->as_array().front();
  const json::Value* message = first.is_object() ? first.get("message") : nullptr;
  if (message == nullptr || !message->is_string()) return std::nullopt;
  return message->as_string();
}

}  // namespace

DiscussionComment discussion_comment_from_raw(RawComment raw) {
  DiscussionComment comment;
  comment.id = raw.id.value_or("");
  comment.author = author_login(raw.author);
  comment.body = std::move(raw.body);
  comment.created_at = std::move(raw.created_at);
  comment.url = std::move(raw.url);
  return comment;
}

std::vector<ReviewSummary> review_summaries_from_raw(std::vector<RawReview> raw) {
  std::vector<ReviewSummary> reviews;
  for (RawReview& review : raw) {
    if (review.state == "COMMENTED" && core::text::trim(review.body).empty()) continue;
    ReviewSummary summary;
    summary.author = author_login(review.author);
    summary.verdict = verdict_of(review.state);
    summary.body = std::move(review.body);
    summary.submitted_at = review.submitted_at.value_or("");
    reviews.push_back(std::move(summary));
  }
  return reviews;
}

ReviewThread review_thread_from_raw(RawThread raw) {
  ReviewThread thread;
  thread.id = std::move(raw.id);
  thread.path = std::move(raw.path);
  thread.line = raw.line;
  thread.resolved = raw.is_resolved;
  thread.outdated = raw.is_outdated;
  for (RawComment& comment : raw.comments.nodes) {
    thread.comments.push_back(discussion_comment_from_raw(std::move(comment)));
  }
  return thread;
}

ViewParts parse_discussion_view(std::string_view output) {
  RawView raw;
  try {
    raw = json::from_str<RawView>(output);
  } catch (const json::Error&) {
    throw GhError::failed(kUnreadable);
  }
  ViewParts parts;
  for (RawComment& comment : raw.comments) {
    parts.comments.push_back(discussion_comment_from_raw(std::move(comment)));
  }
  parts.reviews = review_summaries_from_raw(std::move(raw.reviews));
  return parts;
}

std::vector<ReviewThread> parse_review_threads(std::string_view output) {
  RawThreads raw;
  try {
    raw = json::from_str<RawThreads>(output);
  } catch (const json::Error&) {
    if (auto message = first_graphql_error(output)) throw GhError::failed(*message);
    throw GhError::failed(kUnreadable);
  }
  std::vector<ReviewThread> threads;
  for (RawThread& thread : raw.data.repository.pull_request.review_threads.nodes) {
    threads.push_back(review_thread_from_raw(std::move(thread)));
  }
  return threads;
}

Discussion read_discussion_body(const std::filesystem::path& worktree, uint32_t number) {
  const std::string number_text = std::to_string(number);
  ViewParts view = parse_discussion_view(
      run_gh({"pr", "view", number_text, "--json", "comments,reviews"}, worktree, {},
             kDiscussionLimit));
  Discussion discussion;
  discussion.comments = std::move(view.comments);
  discussion.reviews = std::move(view.reviews);
  try {
    discussion.threads = parse_review_threads(
        run_gh({"api", "graphql", "-f", "query=" + std::string(kReviewThreadsQuery), "-F",
                "owner={owner}", "-F", "repo={repo}", "-F", "number=" + number_text},
               worktree, {}, kDiscussionLimit));
  } catch (const GhError& e) {
    discussion.threads.clear();
    discussion.threads_error = e.message();
  }
  return discussion;
}

}  // namespace vesk::core::pull_request
