#include "desktop/bots/catalog/callback.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <vector>

#include "core/error/whole_text.hpp"
#include "core/json/text.hpp"
#include "core/text/percent.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/catalog/mcp_sign_in.hpp"
#include "github/callback_connections.hpp"

namespace vesk::desktop::bots {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPause = std::chrono::milliseconds(25);
constexpr auto kDrain = std::chrono::seconds(1);

constexpr const char* kInvalidPage = "This sign-in callback is invalid or expired.";
constexpr const char* kCanceledPage = "Sign-in was canceled. You can close this tab.";
constexpr const char* kFailedPage = "Sign-in failed. Return to Vesk to try again.";
constexpr const char* kReceivedPage =
    "Authorization received. You can close this tab and return to Vesk.";

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

// Form decoding: "+" is a space, "%XX" its byte; a broken escape stays as written.
std::string form_decoded(std::string_view text) {
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return core::text::percent_decoded(spaced);
}

bool visible_bytes(std::string_view text, size_t max) {
  return catalog_mcp_oauth::is_visible_ascii(text, max);
}

}  // namespace

bool SignInCompletion::send(McpSignInOutcome outcome) {
  std::lock_guard lock(mutex_);
  if (closed_ || outcome_) return false;
  outcome_ = std::move(outcome);
  return true;
}

void SignInCompletion::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

SignInCompletion::State SignInCompletion::try_take(std::optional<McpSignInOutcome>& out) {
  std::lock_guard lock(mutex_);
  if (outcome_) {
    out = std::move(outcome_);
    outcome_.reset();
    closed_ = true;
    return State::Delivered;
  }
  return closed_ ? State::Closed : State::Waiting;
}

ServedCallback serve_oauth_callback(const github::LoopbackSignIn& listener, std::string_view text) {
  const size_t end = text.find("\r\n\r\n");
  if (end == std::string_view::npos) return CallbackInvalid{};
  const std::vector<std::string_view> lines = split(text.substr(0, end), "\r\n");
  const std::vector<std::string_view> request = split(lines.front(), " ");
  if (request.size() != 3 || request[0] != "GET" ||
      (request[2] != "HTTP/1.1" && request[2] != "HTTP/1.0")) {
    return CallbackInvalid{};
  }
  constexpr std::string_view kPrefix = "/callback?";
  if (!request[1].starts_with(kPrefix)) return CallbackInvalid{};
  const std::string_view query = request[1].substr(kPrefix.size());
  for (const char c : query) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '#' || c == '\\') return CallbackInvalid{};
  }

  std::optional<std::string_view> host;
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos || colon == 0) return CallbackInvalid{};
    const std::string_view name = lines[i].substr(0, colon);
    for (const char c : name) {
      if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E)
        return CallbackInvalid{};
    }
    const std::string_view value = core::text::trim_http_spaces(lines[i].substr(colon + 1));
    if (same_ignoring_case(name, "transfer-encoding")) return CallbackInvalid{};
    if (same_ignoring_case(name, "content-length") && value != "0") return CallbackInvalid{};
    if (same_ignoring_case(name, "host")) {
      if (host) return CallbackInvalid{};
      host = value;
    }
  }
  if (!host || *host != listener.listener_address) return CallbackInvalid{};

  static constexpr std::array<std::string_view, 4> kKeys = {"iss", "code", "state", "error"};
  std::array<std::optional<std::string>, 4> values;
  for (const std::string_view pair : split(query, "&")) {
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    const std::string key = form_decoded(pair.substr(0, equals));
    const std::string value =
        equals == std::string_view::npos ? std::string() : form_decoded(pair.substr(equals + 1));
    for (size_t k = 0; k < kKeys.size(); ++k) {
      if (key != kKeys[k]) continue;
      if (values[k]) return CallbackInvalid{};
      values[k] = value;
    }
  }
  const auto& [iss, code, state, error] = values;
  if (!iss || *iss != listener.resource_address) return CallbackInvalid{};
  if (!state || !listener.state_matches(*state)) return CallbackInvalid{};
  if (code.has_value() == error.has_value()) return CallbackInvalid{};
  if (error) {
    if (!visible_bytes(*error, 128)) return CallbackInvalid{};
    return CallbackDenied{};
  }
  if (!visible_bytes(*code, 4096)) return CallbackInvalid{};
  return CallbackCode{*code};
}

std::string callback_page(std::string_view status, std::string_view sentence) {
  const std::string body = "<!doctype html><meta charset=utf-8><title>Vesk IDE</title><p>" +
                           std::string(sentence) + "</p>";
  return "HTTP/1.1 " + std::string(status) +
         "\r\n"
         "Content-Type: text/html; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(body.size()) +
         "\r\n"
         "Connection: close\r\n"
         "Cache-Control: no-store\r\n"
         "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\n"
         "Referrer-Policy: no-referrer\r\n"
         "X-Content-Type-Options: nosniff\r\n"
         "\r\n" +
         body;
}

void await_oauth_callback(github::LoopbackSignIn listener, const CallbackTaskSettings& settings,
                          SignInCompletion& completion, const std::atomic<bool>& stop) {
  std::optional<McpSignInOutcome> outcome;
  // The answer to one whole request head; the first valid callback decides the outcome. All that
  // was read, the head and what came with it, must be UTF-8.
  const github::CallbackConnections::ReadAnswer served = [&](std::string_view head,
                                                             std::string_view read) -> std::string {
    if (stop.load()) return {};  // an aborted sign-in answers nothing more
    const ServedCallback callback =
        !outcome && Clock::now() < listener.deadline && core::json::text::valid_utf8(read)
            ? serve_oauth_callback(listener, head)
            : ServedCallback{CallbackInvalid{}};
    if (std::holds_alternative<CallbackInvalid>(callback)) {
      return callback_page("400 Bad Request", kInvalidPage);
    }
    if (std::holds_alternative<CallbackDenied>(callback)) {
      outcome = McpSignInOutcome{std::nullopt, catalog_mcp_oauth::kNotAuthorized};
      return callback_page("200 OK", kCanceledPage);
    }
    // The browser's connection waits for the exchange, so its page can tell how it went.
    McpSignInOutcome exchanged;
    try {
      exchanged.account = McpSignInSuccess{
          grant_account_label(settings.endpoints.app),
          catalog_mcp_oauth::exchange_mcp_oauth_code(
              settings.endpoints, settings.client_id, std::get<CallbackCode>(callback).code,
              listener.redirect_address, listener.code_verifier)};
    } catch (const catalog_mcp_oauth::SignInFailure& failure) {
      exchanged.failure = core::error_message(failure);
    } catch (...) {
      exchanged.failure = catalog_mcp_oauth::kNoAnswer;
    }
    const bool received = exchanged.account.has_value();
    outcome = std::move(exchanged);
    return callback_page("200 OK", received ? kReceivedPage : kFailedPage);
  };

  github::CallbackConnections connections(listener.listener, settings.head_limit,
                                          callback_page("400 Bad Request", kInvalidPage));
  while (!outcome && !stop.load()) {
    const auto now = Clock::now();
    if (now >= listener.deadline) {
      outcome = McpSignInOutcome{std::nullopt, kSignInTimedOut};
      break;
    }
    try {
      connections.serve_reads(
          std::min(kPause,
                   std::chrono::duration_cast<std::chrono::milliseconds>(listener.deadline - now)),
          served);
    } catch (const std::system_error&) {
      outcome = McpSignInOutcome{std::nullopt, kCallbackAcceptFailed};
    }
  }
  if (outcome && !stop.load()) completion.send(std::move(*outcome));
  // The pages sent reach their browsers before the listener closes.
  connections.finish(kDrain);
}

CatalogThreads::~CatalogThreads() {
  join_all();
}

void CatalogThreads::start(std::function<void()> body) {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(state_->mutex);
    done.swap(state_->finished);
    // The lock is held until the thread is listed; the thread takes it only to move itself.
    std::thread thread([state = state_, body = std::move(body)]() mutable {
      body();
      body = nullptr;
      std::lock_guard own(state->mutex);
      const auto self = state->running.find(std::this_thread::get_id());
      if (self == state->running.end()) return;  // taken by join_all
      state->finished.push_back(std::move(self->second));
      state->running.erase(self);
    });
    const std::thread::id id = thread.get_id();
    state_->running.emplace(id, std::move(thread));
  }
  for (std::thread& thread : done) thread.join();
}

void CatalogThreads::join_all() {
  while (true) {
    std::vector<std::thread> all;
    {
      std::lock_guard lock(state_->mutex);
      all.swap(state_->finished);
      for (auto& [id, thread] : state_->running) all.push_back(std::move(thread));
      state_->running.clear();
    }
    if (all.empty()) return;
    for (std::thread& thread : all) {
      // The owner's last holder may let go on one of these threads: that one ends by itself.
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
  }
}

OAuthCallbackTask::OAuthCallbackTask(CatalogThreads& threads, github::LoopbackSignIn listener,
                                     CallbackTaskSettings settings,
                                     std::shared_ptr<SignInCompletion> completion)
    : stop_(std::make_shared<std::atomic<bool>>(false)) {
  // The thread owns everything it uses, so an abort never waits for an exchange; the threads'
  // owner waits for it at quit.
  auto listening = std::make_shared<github::LoopbackSignIn>(std::move(listener));
  threads.start([listening, settings = std::move(settings), completion, stop = stop_] {
    await_oauth_callback(std::move(*listening), settings, *completion, *stop);
    completion->close();
  });
}

OAuthCallbackTask::~OAuthCallbackTask() {
  stop_->store(true);
}

}  // namespace vesk::desktop::bots
