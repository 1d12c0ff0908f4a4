// The program's one HTTP client, over libcurl: HTTPS only (plain HTTP only where a setting allows
// it), no proxy unless a setting asks for the environment's, verbose output off, a time limit for
// each whole call, answers read into memory up to a cap, and redirects followed only when they stay
// within one origin (or, when a setting allows it, to any address the scheme rule accepts).
//
// The trust store is the system's certificates plus, when given, one extra CA file (tests use a
// certificate authority made at test time): the settings' file, or else the file named by
// VESK_TEST_CA_FILE, read once per process. Nothing of a request (its headers carry bearer
// values) is ever written to a log or into a failure: a failure is only its kind.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vesk::core::http {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpSettings {
  // Followed redirects: none when absent; otherwise at most `max_redirects` whose target has
  // exactly this origin ("https://host[:port]", as `origin_of` gives it). A redirect anywhere
  // else ends the call without contacting the other place.
  std::optional<std::string> redirect_origin;
  unsigned max_redirects = 10;
  std::filesystem::path extra_ca_file;  // empty: the system's certificates only
  // Also plain http, but only to 127.0.0.1, ::1 or localhost (every hop).
  bool loopback_http = false;
  // Follow at most `max_redirects` redirects to any address allowed above (no bearer values then).
  bool redirect_anywhere = false;
  // Also plain http to any host (callers that send no credentials over it).
  bool any_http = false;
  // Go through the proxy that the environment names (https_proxy, http_proxy, all_proxy and
  // no_proxy, as libcurl reads them); otherwise every call goes directly.
  bool environment_proxy = false;
};

// A transfer slower than `bytes_per_second` for `seconds` in a row is ended.
struct LowSpeedLimit {
  long bytes_per_second = 0;
  long seconds = 0;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;  // sent in this order
  std::optional<std::string> body;
  std::chrono::milliseconds time_limit{5000};       // the whole call, redirects included; 0: none
  std::chrono::milliseconds connect_time_limit{0};  // each connection; 0: libcurl's own
  std::optional<LowSpeedLimit> low_speed;
  size_t body_cap = 0;  // answer bytes kept; one byte more marks the answer as over the cap
  // When set, the cap instead for an answer whose status is not 200 to 299.
  std::optional<size_t> error_body_cap;
  // Called with each piece of a 2xx answer's body after it was kept, and that answer's headers.
  std::function<void(std::string_view piece, const HttpHeaders& headers)> on_piece;
  // When set, each piece of a 2xx answer's body goes only here (nothing is kept, no cap applies);
  // answering false ends the transfer.
  std::function<bool(std::string_view piece, const HttpHeaders& headers)> stream;
  // Called once the final answer's head is complete, before any piece of its body, whatever its
  // status; answering false ends the transfer with the head alone (a response without body).
  std::function<bool(long status, const HttpHeaders& headers)> on_head;
  // Asked about ten times a second while the call runs; answering false ends it (NoAnswer).
  std::function<bool()> keep_going;
  // The answer's head must be complete within this time (0: only `time_limit` applies).
  std::chrono::milliseconds head_time_limit{0};
  // When set, a failure writes its description here: libcurl's own for a failed exchange (a name
  // that does not resolve, a refused connection, a time-out), the client's for what it refused.
  std::string* failure_detail = nullptr;
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // names in lower case, in the order received
  std::string body;     // at most body_cap bytes
  bool over_cap = false;
  // The first header of that name (lower case), if any.
  std::optional<std::string> header(std::string_view lower_name) const;
  // The body was cut off because `on_head` answered false.
  bool head_only = false;
};

enum class HttpFailure {
  NotSent,   // refused before anything left: not an https address, or an unusable request
  NoAnswer,  // connection, TLS, a dropped answer or a redirect out of bounds
  TimedOut,  // the call's time limit passed before the answer was complete
  // The answer's head arrived, then the connection was reset or ended before the body was whole.
  Interrupted,
};

// The short reason a caller may show: "timed out" for TimedOut, "unreachable" otherwise.
std::string_view http_failure_reason(HttpFailure failure);

using HttpOutcome = std::variant<HttpResponse, HttpFailure>;

// "https://host" or "https://host:port" of an absolute address (the port only when given and not
// the scheme's default), or none when it does not parse.
std::optional<std::string> origin_of(std::string_view url);

// An https address, or a plain http one whose host is 127.0.0.1, ::1 or localhost.
bool https_or_loopback_http(std::string_view url);

// The extra CA file named by VESK_TEST_CA_FILE when the process started (empty when unset).
const std::filesystem::path& test_ca_file();

// For the quit: every call that runs ends within about a twentieth of a second, and every later
// one at once, as NoAnswer (the quit waits for the bodies that make them).
void stop_all_calls();

class HttpClient {
 public:
  explicit HttpClient(HttpSettings settings);
  const HttpSettings& settings() const { return settings_; }

  // Sends the request and answers its response, or the failure's kind. Blocks.
  HttpOutcome send(HttpRequest request) const;

 private:
  HttpSettings settings_;
};

}  // namespace vesk::core::http
