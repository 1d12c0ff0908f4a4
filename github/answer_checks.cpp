#include "github/answer_checks.hpp"

#include <chrono>

#include "github/api_error.hpp"

namespace vesk::github {

namespace {

constexpr uint32_t kShortestWait = 5;
constexpr uint32_t kLongestWait = 86'400;
constexpr uint32_t kUnknownWait = 60;

bool is_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The first value of the header as an optional "+" and decimal digits that fit 64 bits.
std::optional<uint64_t> header_number(const core::http::HttpHeaders& headers,
                                      std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (k != name) continue;
    std::string_view text = v;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
      n = n * 10 + digit;
    }
    return n;
  }
  return std::nullopt;
}

uint32_t clamp_wait(uint64_t wait) {
  if (wait < kShortestWait) return kShortestWait;
  if (wait > kLongestWait) return kLongestWait;
  return static_cast<uint32_t>(wait);
}

}  // namespace

std::optional<uint32_t> read_rate_limit(long status, const core::http::HttpHeaders& headers,
                                        std::optional<uint64_t> now_unix) {
  if (status != 429 && status != 403) return std::nullopt;
  if (auto retry_after = header_number(headers, "retry-after")) return clamp_wait(*retry_after);
  if (header_number(headers, "x-ratelimit-remaining") == std::optional<uint64_t>(0)) {
    if (!now_unix) return std::nullopt;
    const auto reset = header_number(headers, "x-ratelimit-reset");
    if (!reset) return clamp_wait(kUnknownWait);
    return clamp_wait(*reset > *now_unix ? *reset - *now_unix : 0);
  }
  if (status == 429) return kUnknownWait;
  return std::nullopt;
}

std::optional<uint32_t> read_rate_limit(long status, const core::http::HttpHeaders& headers) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  std::optional<uint64_t> now;
  if (since_epoch.count() >= 0) {
    now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  }
  return read_rate_limit(status, headers, now);
}

bool is_github_id(uint64_t id) {
  return id >= 1 && id <= kLargestGitHubId;
}

bool is_repository_full_name(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const auto owner = text.substr(0, slash);
  const auto name = text.substr(slash + 1);
  if (owner.empty() || owner.size() > 100 || name.empty() || name.size() > 100) return false;
  for (unsigned char c : owner) {
    if (!is_alnum(c) && c != '-' && c != '_') return false;
  }
  for (unsigned char c : name) {
    if (!is_alnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return name != "." && name != "..";
}

bool is_github_login(std::string_view text) {
  if (text.empty() || text.size() > 100) return false;
  for (unsigned char c : text) {
    if (!is_alnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

bool is_github_token_text(std::string_view text, size_t minimum) {
  if (text.size() < minimum || text.size() > 512) return false;
  for (unsigned char c : text) {
    if (!is_alnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

bool mentions_rate_limit(std::string_view text) {
  return text.find("rate limit") != std::string_view::npos;
}

void check_installation_token(std::string_view token) {
  bool ok = token.starts_with("ghs_") && token.size() >= 24 && token.size() <= 8192;
  for (unsigned char c : token) ok = ok && (is_alnum(c) || c == '-' || c == '.' || c == '_');
  if (!ok) {
    throw GitHubApiError::message(
        "A scoped GitHub App installation credential is required to publish a review.");
  }
}

void check_user_token(std::string_view token) {
  if (!token.starts_with("ghu_") || !is_github_token_text(token, 24)) {
    throw GitHubApiError::message("A GitHub App user token is required. Reconnect GitHub.");
  }
}

std::string bearer_authorization_value(std::string_view token) {
  std::string value = "Bearer ";
  value += token;
  for (unsigned char c : value) {
    if ((c < 32 && c != '\t') || c == 127) throw GitHubApiError::message(kUnexpectedResponse);
  }
  return value;
}

}  // namespace vesk::github
