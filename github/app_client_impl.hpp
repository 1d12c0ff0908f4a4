// Template bodies of app_client.hpp; include that header, not this one.
#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "github/answer_checks.hpp"

namespace vesk::github {

namespace detail {

// Throws the error of a non-success answer (rate limits first); returns for 200 to 299 with a
// body within the cap.
void raise_for_status(const GitHubAppClient& client, const core::http::HttpResponse& response);
// Budget, pause and authorization, then one request (a POST when `json_body` is given, with
// "content-type" last); throws on no answer (kUnreachable).
core::http::HttpResponse send_rest(const GitHubAppClient& client, RequestBudget& budget,
                                   std::string_view credential, std::string_view path,
                                   const std::optional<std::string>& json_body = std::nullopt);

}  // namespace detail

template <class T>
T map_github_response_error(const GitHubAppClient& client,
                            const core::http::HttpResponse& response) {
  detail::raise_for_status(client, response);
  try {
    return read_rest_answer<T>(response.body);
  } catch (...) {
    throw GitHubApiError::message(kUnexpectedResponse);
  }
}

template <class T>
T github_get(const GitHubAppClient& client, RequestBudget& budget, std::string_view credential,
             std::string_view path) {
  return map_github_response_error<T>(client, detail::send_rest(client, budget, credential, path));
}

template <class T>
T github_get_as_installation(const GitHubAppClient& client, RequestBudget& budget,
                             std::string_view token, std::string_view path) {
  check_installation_token(token);
  return github_get<T>(client, budget, token, path);
}

template <class T>
T github_get_as_user(const GitHubAppClient& client, RequestBudget& budget, std::string_view token,
                     std::string_view path) {
  check_user_token(token);
  return github_get<T>(client, budget, token, path);
}

}  // namespace vesk::github
