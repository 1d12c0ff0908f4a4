// Why a ChatGPT sign-in, credentials check, refresh or sign-out did not succeed, with the words
// the person sees in the status detail, in engine failures and in logs. No text carries a token,
// a code or a verifier.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "core/error/whole_text.hpp"

namespace vesk::desktop::bots {

// The text may carry the system's or the service's words: the whole text is `message()`.
class ChatGptLoginError : public std::runtime_error, public core::WholeTextError {
 public:
  enum class Kind {
    RefusedInBrowser,
    TimedOut,
    Cancelled,
    NoClientId,
    OtherAccount,
    PlanUseDisabled,
    SignInRequired,
    ChangeInProgress,
    CodeRejected,
    SessionEnded,
    RefreshNotYet,
    UnusableCredentials,
    IdTokenRejected,  // detail: the reason
    Unreachable,      // detail: what did not complete
    LocalFailure,     // detail: the system's message
    Answered,         // status, and the service's error code when it gave one
  };

  explicit ChatGptLoginError(Kind kind, std::string detail = {});
  static ChatGptLoginError answered(long status, std::optional<std::string> code);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  long status() const { return status_; }
  const std::optional<std::string>& code() const { return code_; }

 private:
  ChatGptLoginError(Kind kind, std::string detail, long status, std::optional<std::string> code);

  Kind kind_;
  std::string detail_;
  long status_ = 0;
  std::optional<std::string> code_;
};

// The person's words for the failure.
std::string chatgpt_login_error_text(ChatGptLoginError::Kind kind, const std::string& detail,
                                     long status, const std::optional<std::string>& code);

}  // namespace vesk::desktop::bots
