#include "core/pull_request/pull_request_comments.hpp"

#include <chrono>

#include "core/files/text.hpp"
#include "core/pull_request/run_gh.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::pull_request {
namespace {

constexpr std::chrono::seconds kCommentLimit{60};
constexpr size_t kCommentCharacters = 60000;

constexpr std::string_view kReplyDocument =
    "mutation($thread:ID!,$body:String!){addPullRequestReviewThreadReply(input:{"
    "pullRequestReviewThreadId:$thread,body:$body}){comment{id}}}";
constexpr std::string_view kResolveDocument =
    "mutation($thread:ID!){resolveReviewThread(input:{threadId:$thread}){thread{id}}}";
constexpr std::string_view kReopenDocument =
    "mutation($thread:ID!){unresolveReviewThread(input:{threadId:$thread}){thread{id}}}";

void require_thread_id(std::string_view thread_id) {
  if (!is_thread_id(thread_id)) throw GhError::failed("that is not a thread id");
}

}  // namespace

void check_comment_body(std::string_view text) {
  if (core::text::trim(text).empty()) throw GhError::failed("write something first");
  if (files::scalar_count(text) > kCommentCharacters || text.find('\0') != std::string_view::npos) {
    throw GhError::failed("the comment is too long");
  }
}

bool is_thread_id(std::string_view text) {
  if (text.empty() || text.size() > 100) return false;
  for (char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::string graphql_request_body(std::string_view document, const json::Value& variables) {
  json::Object request;
  request.append_new("query", json::Value(document));
  request.append_new("variables", variables);
  return json::to_string(json::Value(std::move(request)));
}

void run_graphql_mutation(const std::filesystem::path& worktree, std::string_view document,
                          const json::Value& variables) {
  const std::string answer = run_gh({"api", "graphql", "--method=POST", "--input=-"}, worktree,
                                    graphql_request_body(document, variables), kCommentLimit);
  // GitHub answers a refused mutation with success and an `errors` list: that is no success.
  std::optional<json::Value> parsed;
  try {
    parsed = json::parse(answer);
  } catch (const json::Error&) {
    return;
  }
  const json::Value* errors = parsed->is_object() ? parsed->get("errors") : nullptr;
  if (errors == nullptr || !errors->is_array() || errors->as_array().empty()) return;
  const json::Value& first = errors->as_array().front();
  const json::Value* message = first.is_object() ? first.get("message") : nullptr;
  throw GhError::failed(message != nullptr && message->is_string() ? message->as_string()
                                                                   : json::to_string(first));
}

void comment_on_pull_request_body(const std::filesystem::path& worktree, uint32_t number,
                                  const std::string& body) {
  check_comment_body(body);
  run_gh({"pr", "comment", std::to_string(number), "--body-file", "-"}, worktree, body,
         kCommentLimit);
}

void reply_to_review_thread_body(const std::filesystem::path& worktree,
                                 const std::string& thread_id, const std::string& body) {
  check_comment_body(body);
  require_thread_id(thread_id);
  json::Object variables;
  variables.append_new("thread", json::Value(thread_id));
  variables.append_new("body", json::Value(body));
  run_graphql_mutation(worktree, kReplyDocument, json::Value(std::move(variables)));
}

void resolve_review_thread_body(const std::filesystem::path& worktree,
                                const std::string& thread_id, bool resolved) {
  require_thread_id(thread_id);
  json::Object variables;
  variables.append_new("thread", json::Value(thread_id));
  run_graphql_mutation(worktree, resolved ? kResolveDocument : kReopenDocument,
                       json::Value(std::move(variables)));
}

}  // namespace vesk::core::pull_request
