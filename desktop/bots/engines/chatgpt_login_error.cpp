#include "desktop/bots/engines/chatgpt_login_error.hpp"

#include <utility>

namespace vesk::desktop::bots {

std::string chatgpt_login_error_text(ChatGptLoginError::Kind kind, const std::string& detail,
                                     long status, const std::optional<std::string>& code) {
  using Kind = ChatGptLoginError::Kind;
  switch (kind) {
    case Kind::RefusedInBrowser:
      return "the sign-in was refused in the browser";
    case Kind::TimedOut:
      return "the sign-in did not finish in time";
    case Kind::Cancelled:
      return "the ChatGPT sign-in was cancelled";
    case Kind::NoClientId:
      return "OpenAI did not issue a client ID for Vesk";
    case Kind::OtherAccount:
      return "OpenAI answered for another account than the one signed in";
    case Kind::PlanUseDisabled:
      return "ChatGPT plan use is not enabled for this account";
    case Kind::SignInRequired:
      return "sign in with ChatGPT in Settings \u2192 Bots & accounts to continue";
    case Kind::ChangeInProgress:
      return "finish the ChatGPT connection change first";
    case Kind::CodeRejected:
      return "ChatGPT did not accept this sign-in code. Start a new sign-in in Settings.";
    case Kind::SessionEnded:
      return "the ChatGPT session expired or was disconnected. Sign in again in Settings.";
    case Kind::RefreshNotYet:
      return "the ChatGPT session cannot be refreshed yet. Try again shortly.";
    case Kind::UnusableCredentials:
      return "OpenAI did not return usable ChatGPT credentials";
    case Kind::IdTokenRejected:
      return "OpenAI's ID token did not check out: " + detail;
    case Kind::Unreachable:
      return "could not reach OpenAI: " + detail;
    case Kind::LocalFailure:
      return "could not finish the sign-in on this computer: " + detail;
    case Kind::Answered:
      return "OpenAI answered " + std::to_string(status) + ": " + code.value_or("no error code");
  }
  return {};
}

ChatGptLoginError::ChatGptLoginError(Kind kind, std::string detail)
    : ChatGptLoginError(kind, std::move(detail), 0, std::nullopt) {}

ChatGptLoginError::ChatGptLoginError(Kind kind, std::string detail, long status,
                                     std::optional<std::string> code)
    : std::runtime_error(chatgpt_login_error_text(kind, detail, status, code)),
      WholeTextError(chatgpt_login_error_text(kind, detail, status, code)),
      kind_(kind),
      detail_(std::move(detail)),
      status_(status),
      code_(std::move(code)) {}

ChatGptLoginError ChatGptLoginError::answered(long status, std::optional<std::string> code) {
  return ChatGptLoginError(Kind::Answered, {}, status, std::move(code));
}

}  // namespace vesk::desktop::bots
