// The loopback receiving end of one hosted MCP sign-in: it waits for the browser's redirect to
// "/callback" on the sign-in's own listener, checks each request head strictly (request line,
// headers, Host, issuer, state), answers with a small fixed page, exchanges the code and hands
// exactly one outcome to the waiting sign-in. A stray or forged request gets the 400 page and
// never ends the sign-in; a connection of another user is closed unread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "desktop/bots/catalog/grants.hpp"
#include "desktop/bots/catalog/providers.hpp"
#include "github/loopback_sign_in.hpp"

namespace vesk::desktop::bots {

inline constexpr const char* kSignInTimedOut = "Sign-in timed out. Start a new connection.";
inline constexpr const char* kCallbackAcceptFailed = "Vesk could not accept the sign-in callback.";

// A signed-in account: its label ("Linear account", "Sentry account") and its grant.
struct McpSignInSuccess {
  std::string label;
  OAuthGrant grant;
};
// The account, or else the failure sentence.
struct McpSignInOutcome {
  std::optional<McpSignInSuccess> account;
  std::string failure;
};

// Threads that nobody waits for while they run (a sign-in's callback wait, a connector read
// given up on), kept so that their owner can wait for them at quit. A finished thread is joined
// by the next start.
class CatalogThreads {
 public:
  CatalogThreads() = default;
  ~CatalogThreads();  // joins them all
  CatalogThreads(const CatalogThreads&) = delete;
  CatalogThreads& operator=(const CatalogThreads&) = delete;

  // Runs `body` on a thread of its own. Throws std::system_error when no thread can be made.
  void start(std::function<void()> body);
  // Waits for every thread started, those started meanwhile included.
  void join_all();

 private:
  // Shared with the threads, which may outlive this object only when they let go of it last.
  struct State {
    std::mutex mutex;
    std::map<std::thread::id, std::thread> running;
    std::vector<std::thread> finished;
  };
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A one-shot channel: one outcome at most; once closed (by either end) nothing more passes.
class SignInCompletion {
 public:
  enum class State { Waiting, Closed, Delivered };
  // False when the channel was closed or already carries an outcome.
  bool send(McpSignInOutcome outcome);
  void close();
  // Without waiting: Delivered hands the outcome over (and closes the channel).
  State try_take(std::optional<McpSignInOutcome>& out);

 private:
  std::mutex mutex_;
  std::optional<McpSignInOutcome> outcome_;
  bool closed_ = false;
};

// The result of checking one request head.
struct CallbackInvalid {};
struct CallbackDenied {};
struct CallbackCode {
  std::string code;
};
using ServedCallback = std::variant<CallbackInvalid, CallbackDenied, CallbackCode>;

ServedCallback serve_oauth_callback(const github::LoopbackSignIn& listener, std::string_view head);

// One whole answer with a fixed page; nothing from the request is echoed.
std::string callback_page(std::string_view status, std::string_view sentence);

struct CallbackTaskSettings {
  McpProviderEndpoints endpoints;
  std::string client_id;
  std::chrono::milliseconds head_limit{2000};  // for one connection's request head
};

// The waiting task on a thread of `threads`; dropping the handle aborts it (it sends nothing more
// and closes the listener at its next check; a code exchange under way runs to its end).
class OAuthCallbackTask {
 public:
  OAuthCallbackTask(CatalogThreads& threads, github::LoopbackSignIn listener,
                    CallbackTaskSettings settings, std::shared_ptr<SignInCompletion> completion);
  ~OAuthCallbackTask();
  OAuthCallbackTask(const OAuthCallbackTask&) = delete;
  OAuthCallbackTask& operator=(const OAuthCallbackTask&) = delete;

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
};

// The task's body: serves the listener's connections side by side (github::CallbackConnections)
// until the deadline or one valid callback, and sends one outcome unless stopped first.
void await_oauth_callback(github::LoopbackSignIn listener, const CallbackTaskSettings& settings,
                          SignInCompletion& completion, const std::atomic<bool>& stop);

}  // namespace vesk::desktop::bots
