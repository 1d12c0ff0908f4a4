// The GitHub App client over the REST API: the two GitHub base addresses, an HTTPS agent with
// strict settings (no redirects followed, no proxy, 5 seconds per request at most) and a
// rate-limit pause shared by every copy. Each connector operation bounds its requests with a
// RequestBudget (24 requests within 20 seconds). Nothing is retried: a rate limit fails at once
// and holds back every copy of the client until its wait has passed.
//
// Calls block: run them on the blocking pool. Failures are GitHubApiError (api_error.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/http/http_client.hpp"
#include "github/api_error.hpp"
#include "github/rest_answers.hpp"

namespace vesk::github {

using MonotonicClock = std::chrono::steady_clock;

inline constexpr std::string_view kGitHubApiBase = "https://api.github.com";
inline constexpr std::string_view kGitHubWebBase = "https://github.com";
inline constexpr size_t kSuccessBodyCap = 2'097'152;
inline constexpr size_t kForbiddenBodyCap = 8'192;

// The requests one operation may still send, and until when.
struct RequestBudget {
  uint64_t remaining = 24;
  MonotonicClock::time_point deadline;
};

// A fresh budget: 24 requests, deadline now + 20 seconds.
RequestBudget new_request_budget();

// Spends one unit and answers the next request's time limit (at most 5 seconds, less when the
// budget's time is nearly gone); throws the request-limit message with the budget unchanged.
std::chrono::milliseconds take_request(RequestBudget& budget,
                                       MonotonicClock::time_point now = MonotonicClock::now());

class GitHubAppClient {
 public:
  // GitHub's published addresses and the system's certificates.
  GitHubAppClient();
  // Other bases (https, no trailing slash) and one extra trusted authority (tests).
  GitHubAppClient(std::string api_base, std::string web_base,
                  const std::filesystem::path& extra_ca_file);

  const std::string& api_base() const { return api_base_; }
  const std::string& web_base() const { return web_base_; }
  const core::http::HttpClient& http() const { return *http_; }

  // Fails with RateLimited while a pause lasts (seconds left, rounded up).
  void check_rate_limit_pause(MonotonicClock::time_point now = MonotonicClock::now()) const;
  // Extends the pause to now + `seconds` (never shortens it) and answers the RateLimited error
  // to report, with the seconds left of the pause now stored.
  GitHubApiError pause_for_rate_limit(uint32_t seconds,
                                      MonotonicClock::time_point now = MonotonicClock::now()) const;

 private:
  struct Pause {
    std::mutex mutex;
    std::optional<MonotonicClock::time_point> until;
  };
  std::string api_base_;
  std::string web_base_;
  std::shared_ptr<const core::http::HttpClient> http_;
  std::shared_ptr<Pause> pause_;
};

GitHubAppClient new_github_app_client();

// Reads an answer as T, or throws the GitHubApiError its status and headers stand for.
template <class T>
T map_github_response_error(const GitHubAppClient& client,
                            const core::http::HttpResponse& response);

// The GET procedure: budget, pause, authorization, then one request to api_base + path (path
// begins with "/"). The credential check of the operation runs before, in the caller.
template <class T>
T github_get(const GitHubAppClient& client, RequestBudget& budget, std::string_view credential,
             std::string_view path);

// github_get after check_installation_token or check_user_token (a failed check costs no unit).
template <class T>
T github_get_as_installation(const GitHubAppClient& client, RequestBudget& budget,
                             std::string_view token, std::string_view path);
template <class T>
T github_get_as_user(const GitHubAppClient& client, RequestBudget& budget, std::string_view token,
                     std::string_view path);

// The review POST may have reached GitHub without an answer that says so.
class ReviewNotConfirmed : public std::runtime_error {
 public:
  ReviewNotConfirmed()
      : std::runtime_error(
            "GitHub did not confirm the review. Check the pull request before trying again.") {}
};

// POSTs the review request body (compact JSON) to the pull request's reviews. Throws
// GitHubApiError when GitHub certainly refused it (or nothing was sent), ReviewNotConfirmed when
// the outcome is unknown.
ReviewResponse post_review(const GitHubAppClient& client, RequestBudget& budget,
                           std::string_view installation_token, std::string_view full_name,
                           uint64_t number, const std::string& review_request_json);

}  // namespace vesk::github

#include "github/app_client_impl.hpp"
