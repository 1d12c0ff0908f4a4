#include "github/app_client.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

namespace vesk::github {

namespace {

constexpr std::chrono::seconds kRequestTimeLimit{5};
constexpr std::chrono::seconds kBudgetTime{20};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Whole seconds from now to `until`, rounded up, capped at 2^32-1; zero when it has passed.
uint32_t seconds_left(MonotonicClock::time_point until, MonotonicClock::time_point now) {
  if (until <= now) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
  const long long secs = (ns + 999'999'999) / 1'000'000'000;
  return static_cast<uint32_t>(std::min<long long>(secs, std::numeric_limits<uint32_t>::max()));
}

core::http::HttpRequest rest_request(const GitHubAppClient& client, std::chrono::milliseconds limit,
                                     std::string_view credential, std::string_view path,
                                     size_t cap) {
  core::http::HttpRequest request;
  request.url = client.api_base() + std::string(path);
  request.headers = {{"user-agent", "Vesk-IDE GitHub connector"},
                     {"accept", "application/vnd.github+json"},
                     {"x-github-api-version", "2026-03-10"},
                     {"authorization", bearer_authorization_value(credential)}};
  request.time_limit = limit;
  request.body_cap = cap;
  // Of an error answer only a 403's first 8,192 bytes are ever looked at.
  request.error_body_cap = kForbiddenBodyCap;
  return request;
}

}  // namespace

RequestBudget new_request_budget() {
  return {24, MonotonicClock::now() + kBudgetTime};
}

std::chrono::milliseconds take_request(RequestBudget& budget, MonotonicClock::time_point now) {
  const auto left =
      budget.deadline > now
          ? std::chrono::duration_cast<std::chrono::milliseconds>(budget.deadline - now)
          : std::chrono::milliseconds(0);
  if (budget.remaining == 0 || left.count() <= 0) throw GitHubApiError::message(kRequestLimit);
  --budget.remaining;
  return std::min<std::chrono::milliseconds>(left, kRequestTimeLimit);
}

GitHubAppClient::GitHubAppClient()
    : GitHubAppClient(std::string(kGitHubApiBase), std::string(kGitHubWebBase), {}) {}

GitHubAppClient::GitHubAppClient(std::string api_base, std::string web_base,
                                 const std::filesystem::path& extra_ca_file)
    : api_base_(std::move(api_base)),
      web_base_(std::move(web_base)),
      pause_(std::make_shared<Pause>()) {
  core::http::HttpSettings settings;  // no redirect origin: a 3xx answer comes back as it is
  settings.extra_ca_file = extra_ca_file;
  http_ = std::make_shared<const core::http::HttpClient>(std::move(settings));
}

GitHubAppClient new_github_app_client() {
  return GitHubAppClient();
}

void GitHubAppClient::check_rate_limit_pause(MonotonicClock::time_point now) const {
  std::lock_guard lock(pause_->mutex);
  if (!pause_->until) return;
  const uint32_t left = seconds_left(*pause_->until, now);
  if (left != 0) throw GitHubApiError::rate_limited(left);
}

GitHubApiError GitHubAppClient::pause_for_rate_limit(uint32_t seconds,
                                                     MonotonicClock::time_point now) const {
  std::lock_guard lock(pause_->mutex);
  const auto until = now + std::chrono::seconds(seconds);
  if (!pause_->until || *pause_->until < until) pause_->until = until;
  return GitHubApiError::rate_limited(seconds_left(*pause_->until, now));
}

namespace detail {

void raise_for_status(const GitHubAppClient& client, const core::http::HttpResponse& response) {
  const long s = response.status;
  if (auto wait = read_rate_limit(s, response.headers)) throw client.pause_for_rate_limit(*wait);
  if (s >= 200 && s <= 299) {
    if (response.over_cap || response.body.size() > kSuccessBodyCap)
      throw GitHubApiError::message(kTooMuchData);
    return;
  }
  if (s == 401) throw GitHubApiError::message(kAuthorizationExpired);
  if (s == 403) {
    // Only the first 8,192 bytes are looked at.
    const std::string_view head = std::string_view(response.body).substr(0, kForbiddenBodyCap);
    try {
      const auto forbidden = read_rest_answer<Forbidden>(head);
      if (mentions_rate_limit(ascii_lower(forbidden.message)))
        throw client.pause_for_rate_limit(60);
    } catch (const ::vesk::core::json::Error&) {
    }
    throw GitHubApiError::message(kAccessDenied);
  }
  if (s == 404) throw GitHubApiError::repository_unavailable();
  if (s >= 300 && s <= 399) throw GitHubApiError::message(kRedirected);
  throw GitHubApiError::message(kCouldNotComplete);
}

core::http::HttpResponse send_rest(const GitHubAppClient& client, RequestBudget& budget,
                                   std::string_view credential, std::string_view path,
                                   const std::optional<std::string>& json_body) {
  const auto limit = take_request(budget);
  client.check_rate_limit_pause();
  core::http::HttpRequest request = rest_request(client, limit, credential, path, kSuccessBodyCap);
  if (json_body) {
    request.method = "POST";
    request.headers.emplace_back("content-type", "application/json");
    request.body = *json_body;
  }
  core::http::HttpOutcome outcome = client.http().send(std::move(request));
  auto* response = std::get_if<core::http::HttpResponse>(&outcome);
  if (response == nullptr) throw GitHubApiError::message(kUnreachable);
  return std::move(*response);
}

}  // namespace detail

ReviewResponse post_review(const GitHubAppClient& client, RequestBudget& budget,
                           std::string_view installation_token, std::string_view full_name,
                           uint64_t number, const std::string& review_request_json) {
  if (!is_repository_full_name(full_name) || !is_github_id(number))
    throw GitHubApiError::repository_unavailable();
  check_installation_token(installation_token);
  const auto limit = take_request(budget);
  client.check_rate_limit_pause();
  core::http::HttpRequest request = rest_request(
      client, limit, installation_token,
      "/repos/" + std::string(full_name) + "/pulls/" + std::to_string(number) + "/reviews",
      kSuccessBodyCap);
  request.method = "POST";
  request.headers.emplace_back("content-type", "application/json");
  request.body = review_request_json;
  core::http::HttpOutcome outcome = client.http().send(std::move(request));
  auto* response = std::get_if<core::http::HttpResponse>(&outcome);
  if (response == nullptr) {
    if (std::get<core::http::HttpFailure>(outcome) == core::http::HttpFailure::NotSent)
      throw GitHubApiError::message(kUnreachable);
    throw ReviewNotConfirmed();
  }
  try {
    return map_github_response_error<ReviewResponse>(client, *response);
  } catch (const GitHubApiError&) {
    const long s = response->status;
    if (s == 400 || s == 401 || s == 403 || s == 404 || s == 409 || s == 422 || s == 429) throw;
    throw ReviewNotConfirmed();
  }
}

}  // namespace vesk::github
