// The client of the broker service that stands between the program and GitHub for official
// GitHub connections. Every call is a POST of compact JSON to the base address joined with its
// path, with the bearer (an account, proof or grant token) checked before anything is sent,
// answers capped at 600,000 bytes, and each failure one of five kinds with a fixed sentence.
//
// Calls block (run them on the blocking pool) and are never retried. Redirects are followed
// only within the base address's origin (at most 10), so a bearer never leaves it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/http/http_client.hpp"
#include "github/broker_records.hpp"
#include "github/connector_records.hpp"
#include "github/pull_records.hpp"

namespace vesk::github {

// The address used when VESK_OFFICIAL_GITHUB_BROKER_URL is not set.
inline constexpr std::string_view kBuiltInBrokerUrl = "https://broker.vesk.invalid/";
inline constexpr std::string_view kGitHubWebHost = "github.com";
inline constexpr const char* kInvalidBrokerAddress = "The Vesk GitHub broker address is invalid.";
inline constexpr const char* kChooseRepository = "Choose a GitHub repository.";

enum class BrokerErrorKind : uint8_t {
  Unavailable = 0,
  SessionEnded = 1,
  AccessRefused = 2,
  PullChanged = 3,
  RequestRefused = 4,
};

// The kind's fixed sentence.
const char* broker_error_text(BrokerErrorKind kind);

template <class T>
using BrokerResult = std::variant<T, BrokerErrorKind>;

// An address refused as a broker base, or a reference that names no repository.
class BrokerAddressError : public std::runtime_error {
 public:
  BrokerAddressError() : std::runtime_error(kInvalidBrokerAddress) {}
};
class RepositoryReferenceError : public std::runtime_error {
 public:
  RepositoryReferenceError() : std::runtime_error(kChooseRepository) {}
};

class BrokerClient {
 public:
  // The address as configured (what stored official connections remember as their origin).
  const std::string& origin_text() const { return address_; }
  // The parsed base, ending in "/".
  const std::string& base() const { return base_; }
  const core::http::HttpClient& http() const { return *http_; }

 private:
  friend BrokerClient validate_broker_url(std::string_view, const std::filesystem::path&);
  std::string address_;
  std::string base_;
  std::shared_ptr<const core::http::HttpClient> http_;  // copies share it
};

// The parsed address ("https://host[:port]/") when it is an acceptable broker base: https, a
// host, no user name or password, path exactly "/", no query and no fragment.
std::optional<std::string> parse_broker_url(std::string_view address);

// The client for that base; throws BrokerAddressError. `extra_ca_file` adds one trusted
// authority to the system's certificates (empty: none).
BrokerClient validate_broker_url(std::string_view address,
                                 const std::filesystem::path& extra_ca_file = {});

// The client for VESK_OFFICIAL_GITHUB_BROKER_URL (unset or not UTF-8: the built-in address), or
// none when the variable is set and empty (the broker is switched off). Throws BrokerAddressError.
std::optional<BrokerClient> broker_base_url(const std::filesystem::path& extra_ca_file = {});

// 43 characters of A-Z, a-z, 0-9, "-" and "_": every attempt id, proof, code and token.
bool is_broker_grant_id(std::string_view text);
// https, the GitHub web host, effective port 443, path "/login/oauth/authorize", no user name,
// password or fragment; a query is allowed.
bool is_github_authorize_url(std::string_view text);
// The decimal form of 1 to 2^64-1 exactly as it prints.
bool is_canonical_id_text(std::string_view text);

struct RepositoryReference {
  uint64_t installation_id = 0;
  uint64_t repository_id = 0;
  bool operator==(const RepositoryReference&) const = default;
};
// "installation:repository" at the first colon where both sides are canonical ids; throws
// RepositoryReferenceError.
RepositoryReference parse_repository_reference(std::string_view text);

// The paths of the service.
BrokerResult<Login> broker_login(const BrokerClient& client);
BrokerResult<LinkedAccount> broker_connect(const BrokerClient& client, const std::string& proof,
                                           const ConnectRequest& request);
BrokerResult<std::vector<GitHubRepository>> broker_repositories(const BrokerClient& client,
                                                                const std::string& account_token);
// A grant answered for another installation or repository than the one asked for is revoked
// and answered as Unavailable.
BrokerResult<ScopedGrant> broker_grant(const BrokerClient& client, const std::string& account_token,
                                       const GrantRequest& request);
BrokerResult<Receipt> broker_revoke(const BrokerClient& client, const std::string& grant_token);
BrokerResult<Receipt> broker_disconnect(const BrokerClient& client,
                                        const std::string& account_token);
BrokerResult<GitHubPullRequestDetails> broker_pull(const BrokerClient& client,
                                                   const std::optional<std::string>& grant_token,
                                                   uint64_t number);
BrokerResult<GitHubPullFilesPage> broker_files(const BrokerClient& client,
                                               const std::optional<std::string>& grant_token,
                                               uint64_t number, const GitHubPrRevision& revision,
                                               uint32_t page);
BrokerResult<GitHubSummary> broker_summary(const BrokerClient& client,
                                           const std::string& grant_token);
BrokerResult<GitHubPublishedReview> broker_request_review(
    const BrokerClient& client, const std::optional<std::string>& grant_token,
    const std::optional<Review>& review);

}  // namespace vesk::github
