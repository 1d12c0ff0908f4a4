#include "github/broker_client.hpp"

#include <chrono>
#include <cstdlib>

#include "core/http/url_parts.hpp"
#include "core/json/text.hpp"

namespace vesk::github {

namespace json = vesk::core::json;

namespace {

constexpr size_t kAnswerCap = 600'000;
constexpr std::chrono::seconds kCallLimit{55};

bool is_grant_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

BrokerErrorKind kind_of_status(long status) {
  switch (status) {
    case 401:
      return BrokerErrorKind::SessionEnded;
    case 403:
    case 404:
      return BrokerErrorKind::AccessRefused;
    case 409:
      return BrokerErrorKind::PullChanged;
    case 422:
      return BrokerErrorKind::RequestRefused;
    default:
      return BrokerErrorKind::Unavailable;
  }
}

}  // namespace

const char* broker_error_text(BrokerErrorKind kind) {
  switch (kind) {
    case BrokerErrorKind::SessionEnded:
      return "The Vesk GitHub session expired or was disconnected. Connect again.";
    case BrokerErrorKind::AccessRefused:
      return "GitHub refused access to the selected installation or repository.";
    case BrokerErrorKind::PullChanged:
      return "The pull request changed or closed. Read the latest revision.";
    case BrokerErrorKind::RequestRefused:
      return "The Vesk GitHub service refused this request. Check the connection code or review.";
    case BrokerErrorKind::Unavailable:
      break;
  }
  return "The Vesk GitHub service is unavailable. Try again in a moment.";
}

std::optional<std::string> parse_broker_url(std::string_view address) {
  const auto url = core::http::parse_url(address);
  if (!url || url->scheme != "https" || url->host.empty()) return std::nullopt;
  if (url->has_user || url->has_password || url->path != "/") return std::nullopt;
  if (url->has_query || url->has_fragment) return std::nullopt;
  // The text itself must not hide a query or fragment marker the parser dropped.
  if (address.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  return url->url;
}

BrokerClient validate_broker_url(std::string_view address,
                                 const std::filesystem::path& extra_ca_file) {
  auto base = parse_broker_url(address);
  if (!base) throw BrokerAddressError();
  auto origin = core::http::origin_of(*base);
  if (!origin) throw BrokerAddressError();
  BrokerClient client;
  client.address_ = std::string(address);
  client.base_ = *base;
  core::http::HttpSettings settings;
  settings.redirect_origin = *origin;
  settings.max_redirects = 10;
  settings.extra_ca_file = extra_ca_file;
  client.http_ = std::make_shared<const core::http::HttpClient>(std::move(settings));
  return client;
}

std::optional<BrokerClient> broker_base_url(const std::filesystem::path& extra_ca_file) {
  const char* configured = std::getenv("VESK_OFFICIAL_GITHUB_BROKER_URL");
  if (configured != nullptr && *configured == '\0') return std::nullopt;
  // A value that is not UTF-8 counts as no value.
  const bool usable = configured != nullptr && core::json::text::valid_utf8(configured);
  const std::string_view address = usable ? std::string_view(configured) : kBuiltInBrokerUrl;
  return validate_broker_url(address, extra_ca_file);
}

bool is_broker_grant_id(std::string_view text) {
  if (text.size() != 43) return false;
  for (unsigned char c : text) {
    if (!is_grant_byte(c)) return false;
  }
  return true;
}

bool is_github_authorize_url(std::string_view text) {
  if (text.find('#') != std::string_view::npos) return false;
  const auto url = core::http::parse_url(text);
  return url && url->scheme == "https" && url->host == kGitHubWebHost && url->port == "443" &&
         url->path == "/login/oauth/authorize" && !url->has_user && !url->has_password &&
         !url->has_fragment;
}

bool is_canonical_id_text(std::string_view text) {
  if (text.empty() || text.size() > 20 || text[0] == '0') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // 20 digits fit only up to 18446744073709551615.
  return text.size() < 20 || text <= std::string_view("18446744073709551615");
}

RepositoryReference parse_repository_reference(std::string_view text) {
  for (size_t colon = text.find(':'); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    const auto left = text.substr(0, colon);
    const auto right = text.substr(colon + 1);
    if (is_canonical_id_text(left) && is_canonical_id_text(right)) {
      return {std::stoull(std::string(left)), std::stoull(std::string(right))};
    }
  }
  throw RepositoryReferenceError();
}

template <class T>
BrokerResult<T> broker_call(const BrokerClient& client, std::string_view path,
                            const std::optional<std::string>& bearer,
                            const std::optional<std::string>& body) {
  try {
    core::http::HttpRequest request;
    request.method = "POST";
    request.url = client.base() + std::string(path);
    if (path.empty() || path.front() == '/' || path.find_first_of("?#") != std::string_view::npos) {
      return BrokerErrorKind::Unavailable;
    }
    if (bearer && !is_broker_grant_id(*bearer)) return BrokerErrorKind::SessionEnded;
    request.headers.emplace_back("accept", "application/json");
    if (bearer) request.headers.emplace_back("authorization", "Bearer " + *bearer);
    request.headers.emplace_back("content-type", "application/json");
    request.body = body.value_or("{}");
    request.time_limit = kCallLimit;
    request.body_cap = kAnswerCap;
    core::http::HttpOutcome outcome = client.http().send(std::move(request));
    auto* response = std::get_if<core::http::HttpResponse>(&outcome);
    if (response == nullptr) return BrokerErrorKind::Unavailable;
    if (response->status != 200) return kind_of_status(response->status);
    if (response->over_cap) return BrokerErrorKind::Unavailable;
    try {
      return json::from_str<T>(response->body);
    } catch (...) {
      return BrokerErrorKind::Unavailable;
    }
  } catch (...) {
    return BrokerErrorKind::Unavailable;
  }
}

namespace {

// A request record as compact JSON, or none when it cannot be written.
template <class R>
std::optional<std::string> encode(const R& record) {
  try {
    return json::to_string(record);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

BrokerResult<Login> broker_login(const BrokerClient& client) {
  return broker_call<Login>(client, "v1/login", std::nullopt, std::nullopt);
}

BrokerResult<LinkedAccount> broker_connect(const BrokerClient& client, const std::string& proof,
                                           const ConnectRequest& request) {
  auto body = encode(request);
  if (!body) return BrokerErrorKind::RequestRefused;
  return broker_call<LinkedAccount>(client, "v1/connect", proof, body);
}

BrokerResult<std::vector<GitHubRepository>> broker_repositories(const BrokerClient& client,
                                                                const std::string& account_token) {
  return broker_call<std::vector<GitHubRepository>>(client, "v1/repositories", account_token,
                                                    std::nullopt);
}

BrokerResult<ScopedGrant> broker_grant(const BrokerClient& client, const std::string& account_token,
                                       const GrantRequest& request) {
  auto body = encode(request);
  if (!body) return BrokerErrorKind::RequestRefused;
  BrokerResult<ScopedGrant> answer =
      broker_call<ScopedGrant>(client, "v1/grant", account_token, body);
  const auto* grant = std::get_if<ScopedGrant>(&answer);
  if (grant != nullptr && (grant->repository.installation_id != request.installation_id ||
                           grant->repository.id != request.repository_id)) {
    // A grant of another repository is of no use and must not stay valid: it is revoked, and the
    // broker counts as failing.
    if (is_broker_grant_id(grant->token)) (void)broker_revoke(client, grant->token);
    return BrokerErrorKind::Unavailable;
  }
  return answer;
}

BrokerResult<Receipt> broker_revoke(const BrokerClient& client, const std::string& grant_token) {
  return broker_call<Receipt>(client, "v1/revoke", grant_token, std::nullopt);
}

BrokerResult<Receipt> broker_disconnect(const BrokerClient& client,
                                        const std::string& account_token) {
  return broker_call<Receipt>(client, "v1/disconnect", account_token, std::nullopt);
}

BrokerResult<GitHubPullRequestDetails> broker_pull(const BrokerClient& client,
                                                   const std::optional<std::string>& grant_token,
                                                   uint64_t number) {
  return broker_call<GitHubPullRequestDetails>(client, "v1/pull", grant_token,
                                               std::to_string(number));
}

BrokerResult<GitHubPullFilesPage> broker_files(const BrokerClient& client,
                                               const std::optional<std::string>& grant_token,
                                               uint64_t number, const GitHubPrRevision& revision,
                                               uint32_t page) {
  auto body = encode(FilePageRequest{number, revision, page});
  if (!body) return BrokerErrorKind::RequestRefused;
  return broker_call<GitHubPullFilesPage>(client, "v1/files", grant_token, body);
}

BrokerResult<GitHubSummary> broker_summary(const BrokerClient& client,
                                           const std::string& grant_token) {
  return broker_call<GitHubSummary>(client, "v1/summary", grant_token, std::nullopt);
}

BrokerResult<GitHubPublishedReview> broker_request_review(
    const BrokerClient& client, const std::optional<std::string>& grant_token,
    const std::optional<Review>& review) {
  std::optional<std::string> body;
  if (review) {
    body = encode(*review);
    if (!body) return BrokerErrorKind::RequestRefused;
  }
  return broker_call<GitHubPublishedReview>(client, "v1/review", grant_token, body);
}

}  // namespace vesk::github
