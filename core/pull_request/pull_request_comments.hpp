// Writing back to a pull request's discussion through gh: a comment on the conversation, a reply
// in a review thread, and resolving or reopening a thread. Texts travel on gh's standard input,
// never as arguments, and are checked before anything starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::core::pull_request {

// Throw GhError (a refused text or thread id as Failed, before gh starts).
void comment_on_pull_request_body(const std::filesystem::path& worktree, uint32_t number,
                                  const std::string& body);
void reply_to_review_thread_body(const std::filesystem::path& worktree, const std::string& thread_id,
                                 const std::string& body);
void resolve_review_thread_body(const std::filesystem::path& worktree, const std::string& thread_id,
                                bool resolved);

// Refuses a blank text, one of more than 60,000 characters, and one holding NUL.
void check_comment_body(std::string_view text);
// 1 to 100 ASCII letters, digits, "-" and "_".
bool is_thread_id(std::string_view text);
// Sends the mutation with its variables as the request body of `gh api graphql`. An answer whose
// `errors` list is not empty fails with its first message.
void run_graphql_mutation(const std::filesystem::path& worktree, std::string_view document,
                          const json::Value& variables);
// The request body: {"query":document,"variables":variables}, compact.
std::string graphql_request_body(std::string_view document, const json::Value& variables);

}  // namespace vesk::core::pull_request
