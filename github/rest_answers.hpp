// GitHub's REST answers as the connector reads them: only the keys it uses, snake_case as GitHub
// writes them, every other key skipped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "github/secret_reader.hpp"

namespace vesk::github {

namespace detail {
template <class T>
inline constexpr bool kIsListAnswer = false;
template <class T>
inline constexpr bool kIsListAnswer<std::vector<T>> = true;
}  // namespace detail

// Reads one answer body as T. The answer's value must be a JSON object (a JSON array for the two
// list answers): the positional array form of a record is not one of GitHub's answers, and the
// records nested in an answer are object-only for the same reason.
template <class T>
T read_rest_answer(std::string_view body) {
  const size_t start = body.find_first_not_of(" \t\n\r");
  const char opening = detail::kIsListAnswer<T> ? '[' : '{';
  if (start == std::string_view::npos || body[start] != opening) {
    throw ::vesk::core::json::Error(detail::kIsListAnswer<T> ? "expected a JSON array"
                                                              : "expected a JSON object");
  }
  return ::vesk::core::json::from_str<T>(body);
}

// The body of a 403 answer.
struct Forbidden {
  std::string message;
};
VESK_JSON_RECORD(Forbidden, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                .fields(VESK_FIELD(message)))

// GitHub's answer to a created review.
struct ReviewResponse {
  uint64_t id = 0;
  std::string state;
  std::string commit_id;
  std::string pull_request_url;
  bool operator==(const ReviewResponse&) const = default;
};
VESK_JSON_RECORD(ReviewResponse, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                     .fields(VESK_FIELD(id), VESK_FIELD(state), VESK_FIELD(commit_id),
                                             VESK_FIELD(pull_request_url)))

}  // namespace vesk::github

namespace vesk::github {

struct InstallationRepo {
  uint64_t id = 0;
  std::string full_name;
  bool operator==(const InstallationRepo&) const = default;
};
VESK_JSON_RECORD(InstallationRepo, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                       .fields(VESK_FIELD(id), VESK_FIELD(full_name)))

// The repositories an installation token sees.
struct InstallationRepoList {
  uint32_t total_count = 0;
  std::vector<InstallationRepo> repositories;
};
VESK_JSON_RECORD(InstallationRepoList, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                           .fields(VESK_FIELD(total_count), VESK_FIELD(repositories)))

// GitHub's answer to the minting of an installation access token. Holds a token: never printed.
struct MintedInstallationToken {
  std::string token;
  std::string expires_at;
  std::map<std::string, std::string> permissions;
};
VESK_JSON_RECORD(MintedInstallationToken, .module("vesk_github::records").rename(::vesk::core::json::Rename::Snake)
                                              .fields(VESK_FIELD(token), VESK_FIELD(expires_at),
                                                      VESK_FIELD(permissions)))

// One GitHub App installation the user can see.
struct Installation {
  uint64_t id = 0;
  std::map<std::string, std::string> permissions;
  std::optional<std::string> suspended_at;
};
VESK_JSON_RECORD(Installation, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                   .fields(VESK_FIELD(id), VESK_FIELD(permissions),
                                           VESK_FIELD(suspended_at).defaulted()))

struct InstallationPage {
  uint64_t total_count = 0;
  std::vector<Installation> installations;
};
VESK_JSON_RECORD(InstallationPage, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                       .fields(VESK_FIELD(total_count), VESK_FIELD(installations)))

struct RepoResponse {
  uint64_t id = 0;
  std::string full_name;
  bool is_private = false;
};
VESK_JSON_RECORD(RepoResponse, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                   .fields(VESK_FIELD(id), VESK_FIELD(full_name),
                                           VESK_FIELD(is_private).rename("private")))

// One page of an installation's repositories.
struct RepoPage {
  uint64_t total_count = 0;
  std::vector<RepoResponse> repositories;
};
VESK_JSON_RECORD(RepoPage, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                               .fields(VESK_FIELD(total_count), VESK_FIELD(repositories)))

// One changed file of a pull request's files page.
struct FileResponse {
  std::string filename;
  std::optional<std::string> previous_filename;
  std::string status;
  uint32_t additions = 0;
  uint32_t deletions = 0;
  std::optional<std::string> patch;
};
VESK_JSON_RECORD(FileResponse, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                   .fields(VESK_FIELD(filename), VESK_FIELD(previous_filename).defaulted(),
                                           VESK_FIELD(status), VESK_FIELD(additions), VESK_FIELD(deletions),
                                           VESK_FIELD(patch).defaulted()))

struct User {
  std::string login;
};
VESK_JSON_RECORD(User, .module("vesk_github::rest").object_only().fields(VESK_FIELD(login)))

struct PullRevision {
  std::string sha;
  std::string ref;
};
VESK_JSON_RECORD(PullRevision, .module("vesk_github::rest").object_only().fields(VESK_FIELD(sha), VESK_FIELD(ref)))

struct PullBaseRevision {
  InstallationRepo repo;
  std::string sha;
  std::string ref;
};
VESK_JSON_RECORD(PullBaseRevision, .module("vesk_github::rest").object_only()
                                       .fields(VESK_FIELD(repo), VESK_FIELD(sha), VESK_FIELD(ref)))

// One pull request as the REST API gives it.
struct Pull {
  uint64_t id = 0;
  uint64_t number = 0;
  std::string title;
  std::optional<std::string> body;
  std::string state;
  bool draft = false;
  bool merged = false;
  uint32_t changed_files = 0;
  std::optional<User> user;
  std::string updated_at;
  PullRevision head;
  PullBaseRevision base;
};
VESK_JSON_RECORD(Pull, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                           .fields(VESK_FIELD(id), VESK_FIELD(number), VESK_FIELD(title),
                                   VESK_FIELD(body).defaulted(), VESK_FIELD(state), VESK_FIELD(draft),
                                   VESK_FIELD(merged), VESK_FIELD(changed_files), VESK_FIELD(user).defaulted(),
                                   VESK_FIELD(updated_at), VESK_FIELD(head), VESK_FIELD(base)))

// An object of which only the identifier is used.
struct ResourceId {
  uint64_t id = 0;
};
VESK_JSON_RECORD(ResourceId, .module("vesk_github::rest").object_only().fields(VESK_FIELD(id)))

struct PullBase {
  ResourceId repo;
};
VESK_JSON_RECORD(PullBase, .module("vesk_github::rest").object_only().fields(VESK_FIELD(repo)))

// One open pull request of a repository's list.
struct PullResponse {
  uint64_t number = 0;
  std::string title;
  bool draft = false;
  std::string updated_at;
  PullBase base;
};
VESK_JSON_RECORD(PullResponse, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                   .fields(VESK_FIELD(number), VESK_FIELD(title), VESK_FIELD(draft),
                                           VESK_FIELD(updated_at), VESK_FIELD(base)))

struct WorkflowResponse {
  uint64_t id = 0;
  std::optional<std::string> name;
  std::string status;
  std::optional<std::string> conclusion;
  std::string updated_at;
  std::optional<uint64_t> check_suite_id;
  ResourceId repository;
};
VESK_JSON_RECORD(WorkflowResponse, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                       .fields(VESK_FIELD(id), VESK_FIELD(name).defaulted(), VESK_FIELD(status),
                                               VESK_FIELD(conclusion).defaulted(), VESK_FIELD(updated_at),
                                               VESK_FIELD(check_suite_id).defaulted(), VESK_FIELD(repository)))

struct WorkflowPage {
  std::vector<WorkflowResponse> workflow_runs;
};
VESK_JSON_RECORD(WorkflowPage, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                   .fields(VESK_FIELD(workflow_runs)))

struct CheckResponse {
  uint64_t id = 0;
  std::string name;
  std::string status;
  std::optional<std::string> conclusion;
  ResourceId check_suite;
};
VESK_JSON_RECORD(CheckResponse, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                    .fields(VESK_FIELD(id), VESK_FIELD(name), VESK_FIELD(status),
                                            VESK_FIELD(conclusion).defaulted(), VESK_FIELD(check_suite)))

struct CheckPage {
  std::vector<CheckResponse> check_runs;
};
VESK_JSON_RECORD(CheckPage, .module("vesk_github::rest").object_only().rename(::vesk::core::json::Rename::Snake)
                                .fields(VESK_FIELD(check_runs)))

inline MintedInstallationToken read_minted_installation_token(std::string_view text) {
  return read_secret_record<MintedInstallationToken>(text, "The GitHub installation credential answer could not be read.");
}

}  // namespace vesk::github
