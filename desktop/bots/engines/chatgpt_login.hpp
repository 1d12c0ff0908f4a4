// The app-wide ChatGPT sign-in: the status the settings screen shows, one sign-in attempt at a
// time on its own thread (browser, loopback callback, code exchange, ID-token check), and the
// sign-out that revokes the newest refresh token. Two locks: the credentials lock guards
// `chatgpt.json` from a read to its write (network requests included) and is always taken before
// the state lock, which guards only the status members and is never held across input or output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/http/http_client.hpp"
#include "core/secrets/sealer.hpp"
#include "desktop/bots/engines/chatgpt_credentials.hpp"
#include "desktop/bots/engines/chatgpt_login_error.hpp"
#include "desktop/bots/engines/chatgpt_oauth.hpp"
#include "desktop/bots/registry/chat_gpt_status.hpp"
#include "desktop/bots/registry/model_catalog.hpp"

namespace vesk::desktop::bots {

struct ChatGptLoginSettings {
  std::filesystem::path credentials_path;
  std::shared_ptr<const core::secrets::Sealer> sealer;
  ChatGptServices services;
  // Told every status change (the event sender).
  std::function<void(const ChatGptStatus&)> notify;
  // Opens the authorization address in the person's browser; a failure is only logged.
  std::function<void(const std::string& url)> open_browser;
  std::chrono::seconds callback_wait{300};
  // For each connection to the callback listener to send its request head; one that does not
  // is answered as a foreign request.
  std::chrono::milliseconds callback_head_limit{2000};
};

// Why no access token can be had: the catalog state it stands for and a sentence for the person.
struct ChatGptTokenRefusal {
  ModelCatalogState state = ModelCatalogState::Unavailable;
  std::string message;
  bool operator==(const ChatGptTokenRefusal&) const = default;
};

class ChatGptLogin : public std::enable_shared_from_this<ChatGptLogin> {
 public:
  // Reads the stored session for the first status.
  explicit ChatGptLogin(ChatGptLoginSettings settings);

  ChatGptStatus status() const;

  // Starts an attempt on its own thread unless one or a sign-out is running; the status after.
  ChatGptStatus start_sign_in();

  // Revokes and forgets the stored session; the status after. Blocks on the network.
  ChatGptStatus sign_out();

  // A usable access token, refreshed (and its new ID token verified) when it expires within a
  // minute, or why there is none. `plan_use_enabled` is the settings' switch. Blocks.
  std::variant<std::string, ChatGptTokenRefusal> ensure_credentials(
      const std::function<bool()>& plan_use_enabled);

  const ChatGptLoginSettings& settings() const { return settings_; }

 private:
  // The whole attempt; its status on success. Throws ChatGptLoginError.
  ChatGptStatus sign_in(uint64_t attempt);
  void finish_sign_in(uint64_t attempt, const ChatGptStatus* status, const std::string& failure);
  bool attempt_current(uint64_t attempt) const;
  void check_current(uint64_t attempt) const;
  void announce() const;
  void save(const Credentials& credentials) const;
  // Steps of the credentials check; each answers the token or throws ChatGptLoginError.
  std::string checked_token(Credentials& credentials, const Identity& expected);
  std::string verify_pending(Credentials& credentials, const Identity& expected);
  std::string adopt(Credentials& credentials, Session session);
  [[noreturn]] void end_session(Credentials& credentials);

  ChatGptLoginSettings settings_;
  core::http::HttpClient client_;
  std::mutex credentials_mutex_;
  mutable std::mutex state_mutex_;
  ChatGptStatus status_;
  uint64_t attempt_ = 0;
  bool busy_ = false;
};

// The status a stored session shows: signed in, its e-mail, and the plan-use detail when its
// scope lacks plan use.
ChatGptStatus chatgpt_status_from_session(const Session& session);

}  // namespace vesk::desktop::bots
