#include "core/http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/http/url_parts.hpp"
#include "core/text/utf8.hpp"

namespace vesk::core::http {

namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string trim_spaces(std::string_view s) {
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return std::string(s);
}

// What the callbacks of one exchange collect.
struct Exchange {
  HttpResponse response;
  size_t cap = 0;
  CURL* handle = nullptr;
  const HttpRequest* request = nullptr;
  bool head_done = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (ex->request->stream) {
    long status = 0;
    curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status <= 299) {
      return ex->request->stream(std::string_view(data, n), ex->response.headers) ? n : 0;
    }
  }
  const size_t room = ex->cap - ex->response.body.size();
  if (n > room) {
    ex->response.body.append(data, room);
    ex->response.over_cap = true;
    return 0;  // ends the transfer: nothing past the cap is read
  }
  ex->response.body.append(data, n);
  if (ex->request->on_piece) {
    long status = 0;
    curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status <= 299)
      ex->request->on_piece(std::string_view(data, n), ex->response.headers);
  }
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    ex->response.headers.clear();  // a new answer (after an interim 1xx) starts over
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 || status == 0) {
      ex->head_done = true;
      if (ex->request->error_body_cap && (status < 200 || status > 299)) {
        ex->cap = *ex->request->error_body_cap;
      }
      if (ex->request->on_head && !ex->request->on_head(status, ex->response.headers)) {
        ex->response.head_only = true;
        return 0;  // ends the transfer before the body
      }
    }
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  ex->response.headers.emplace_back(lower(trim_spaces(line.substr(0, colon))),
                                    trim_spaces(line.substr(colon + 1)));
  return n;
}

struct EasyHandle {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
  }
};

struct MultiHandle {
  CURLM* m = curl_multi_init();
  CURL* added = nullptr;
  ~MultiHandle() {
    if (added != nullptr) curl_multi_remove_handle(m, added);
    curl_multi_cleanup(m);
  }
};

enum class Interrupted { No, Stopped, HeadTimedOut };

std::atomic<bool>& calls_stopped() {
  static std::atomic<bool> stopped{false};
  return stopped;
}

// Runs the transfer in slices of at most 50 ms, so that the quit's stop, `keep_going` and the head
// deadline are looked at about twenty times a second even while the peer is silent.
CURLcode perform_watched(CURL* h, const Exchange& ex, Interrupted& interrupted) {
  using clock = std::chrono::steady_clock;
  const HttpRequest& req = *ex.request;
  const auto head_deadline = clock::now() + req.head_time_limit;
  MultiHandle multi;
  if (multi.m == nullptr || curl_multi_add_handle(multi.m, h) != CURLM_OK)
    return CURLE_OUT_OF_MEMORY;
  multi.added = h;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.m, &running) != CURLM_OK) return CURLE_RECV_ERROR;
    if (running == 0) break;
    if (calls_stopped() || (req.keep_going && !req.keep_going())) {
      interrupted = Interrupted::Stopped;
      return CURLE_ABORTED_BY_CALLBACK;
    }
    if (req.head_time_limit.count() > 0 && !ex.head_done && clock::now() >= head_deadline) {
      interrupted = Interrupted::HeadTimedOut;
      return CURLE_OPERATION_TIMEDOUT;
    }
    curl_multi_poll(multi.m, nullptr, 0, 50, nullptr);
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.m, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) return msg->data.result;
  }
  return CURLE_RECV_ERROR;
}

// `failure`, its description written where the request asks for it.
HttpFailure failed(const HttpRequest& req, HttpFailure failure, std::string_view detail) {
  if (req.failure_detail != nullptr) *req.failure_detail = std::string(detail);
  return failure;
}

// One exchange without redirects.
HttpOutcome exchange_once(const HttpSettings& settings, const HttpRequest& req,
                          std::chrono::milliseconds limit) {
  EasyHandle easy;
  if (easy.h == nullptr) return failed(req, HttpFailure::NotSent, "no transfer could be made");
  CURL* h = easy.h;
  Exchange ex;
  ex.cap = req.body_cap;
  ex.handle = h;
  ex.request = &req;
  char error_text[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const bool plain = settings.loopback_http || settings.any_http;
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  if (!settings.environment_proxy) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  }
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::filesystem::path& ca =
      settings.extra_ca_file.empty() ? test_ca_file() : settings.extra_ca_file;
  if (!ca.empty()) {
    // The extra authority beside the system's folder of certificates.
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  if (limit.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  if (req.connect_time_limit.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(req.connect_time_limit.count()));
  }
  if (req.low_speed) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, req.low_speed->bytes_per_second);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, req.low_speed->seconds);
  }
  // libcurl reads the address as a C string: a NUL would cut it, and no address holds a control
  // character.
  if (core::text::has_control_character(req.url)) {
    return failed(req, HttpFailure::NotSent, "the address holds a control character");
  }
  if (const CURLcode rc = curl_easy_setopt(h, CURLOPT_URL, req.url.c_str()); rc != CURLE_OK) {
    return failed(req, HttpFailure::NotSent, curl_easy_strerror(rc));
  }
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body->data());
  }
  for (const auto& [name, value] : req.headers) {
    // A line end would start another header, and a NUL would cut this one short.
    constexpr std::string_view kCuts(":\r\n\0", 4);
    if (name.find_first_of(kCuts) != std::string::npos ||
        value.find_first_of(kCuts.substr(1)) != std::string::npos) {
      return failed(req, HttpFailure::NotSent, "a header holds a line end or a NUL");
    }
    easy.headers = curl_slist_append(easy.headers, (name + ": " + value).c_str());
  }
  easy.headers = curl_slist_append(easy.headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);

  Interrupted interrupted = Interrupted::No;
  const CURLcode rc = perform_watched(h, ex, interrupted);
  const auto curl_failed = [&](HttpFailure failure) {
    return failed(req, failure, *error_text != '\0' ? error_text : curl_easy_strerror(rc));
  };
  if (interrupted == Interrupted::Stopped) return failed(req, HttpFailure::NoAnswer, "stopped");
  if (interrupted == Interrupted::HeadTimedOut) {
    return failed(req, HttpFailure::TimedOut, "the answer's head did not come in time");
  }
  if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT) {
    return curl_failed(HttpFailure::NotSent);
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) return curl_failed(HttpFailure::TimedOut);
  if (ex.head_done && (rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR)) {
    return curl_failed(HttpFailure::Interrupted);
  }
  const bool cut_on_purpose = ex.response.over_cap || ex.response.head_only;
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && cut_on_purpose)) {
    return curl_failed(HttpFailure::NoAnswer);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &ex.response.status);
  return std::move(ex.response);
}

// An https address, or (when allowed) an http one.
bool address_allowed(const HttpSettings& settings, const std::string& url) {
  const auto parts = parse_url(url);
  if (!parts) return false;
  if (settings.any_http && parts->scheme == "http") return true;
  if (settings.loopback_http) return https_or_loopback_http(url);
  return parts->scheme == "https";
}

}  // namespace

bool https_or_loopback_http(std::string_view url) {
  const auto parts = parse_url(url);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  const std::string& h = parts->host;
  return parts->scheme == "http" && (h == "127.0.0.1" || h == "[::1]" || h == "localhost");
}

const std::filesystem::path& test_ca_file() {
  static const std::filesystem::path file = [] {
    const char* value = std::getenv("VESK_TEST_CA_FILE");
    return std::filesystem::path(value != nullptr ? value : "");
  }();
  return file;
}

std::string_view http_failure_reason(HttpFailure failure) {
  return failure == HttpFailure::TimedOut ? "timed out" : "unreachable";
}

std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
  for (const auto& [k, v] : headers) {
    if (k == lower_name) return v;
  }
  return std::nullopt;
}

std::optional<std::string> origin_of(std::string_view url) {
  const auto parts = parse_url(url);
  if (!parts) return std::nullopt;
  std::string out = parts->scheme + "://" + parts->host;
  if (parts->port_given) {
    const bool default_port = (parts->scheme == "https" && parts->port == "443") ||
                              (parts->scheme == "http" && parts->port == "80");
    if (!default_port) out += ":" + parts->port;
  }
  return out;
}

void stop_all_calls() {
  calls_stopped() = true;
}

HttpClient::HttpClient(HttpSettings settings) : settings_(std::move(settings)) {
  init_curl_once();
}

HttpOutcome HttpClient::send(HttpRequest request) const {
  using clock = std::chrono::steady_clock;
  const bool timed = request.time_limit.count() > 0;
  const auto deadline = clock::now() + request.time_limit;
  if ((settings_.loopback_http || settings_.any_http) && !address_allowed(settings_, request.url)) {
    return failed(request, HttpFailure::NotSent,
                  settings_.any_http
                      ? "the address is not http or https"
                      : "the address is refused: only https, or http to this computer");
  }
  for (unsigned hops = 0;; ++hops) {
    if (calls_stopped()) return failed(request, HttpFailure::NoAnswer, "stopped");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (timed && left.count() <= 0) {
      return failed(request, HttpFailure::TimedOut, "the time limit passed during the redirects");
    }
    if (!timed) left = std::chrono::milliseconds(0);
    HttpOutcome outcome = exchange_once(settings_, request, left);
    auto* response = std::get_if<HttpResponse>(&outcome);
    if (response == nullptr || (!settings_.redirect_origin && !settings_.redirect_anywhere))
      return outcome;
    const long s = response->status;
    const bool redirect = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
    const auto location = response->header("location");
    if (!redirect || !location) return outcome;
    // Only within the allowed origin, so a bearer value never leaves it.
    auto next = resolve_url(request.url, *location);
    if (!next) return failed(request, HttpFailure::NoAnswer, "a redirect to an unusable address");
    if (hops >= settings_.max_redirects) {
      return failed(request, HttpFailure::NoAnswer,
                    "more than " + std::to_string(settings_.max_redirects) + " redirects");
    }
    const bool allowed = settings_.redirect_anywhere
                             ? address_allowed(settings_, *next)
                             : origin_of(*next) == settings_.redirect_origin;
    if (!allowed) return failed(request, HttpFailure::NoAnswer, "a redirect to a refused address");
    request.url = *next;
    if (s == 301 || s == 302 || s == 303) {
      if (request.method != "GET" && request.method != "HEAD") request.method = "GET";
      request.body.reset();
    }
  }
}

}  // namespace vesk::core::http
