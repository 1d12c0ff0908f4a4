// Where the ChatGPT sign-in stands, as the settings screen shows it and its change event carries.
#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {

enum class ChatGptPhase { SignedOut, SigningIn, SignedIn, Failed };
// clang-format off
VESK_JSON_UNIT_ENUM(ChatGptPhase, .module("vesk_ide_lib::bots::chatgpt_login")
    .variants(VESK_UNIT(SignedOut), VESK_UNIT(SigningIn), VESK_UNIT(SignedIn), VESK_UNIT(Failed)))
// clang-format on

struct ChatGptStatus {
  ChatGptPhase phase = ChatGptPhase::SignedOut;
  std::optional<std::string> email;
  std::optional<std::string> detail;
  bool operator==(const ChatGptStatus&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ChatGptStatus, .module("vesk_ide_lib::bots::chatgpt_login")
    .doc(" Where the ChatGPT sign-in stands, as the settings screen shows it.")
    .fields(VESK_FIELD(phase),
            VESK_FIELD(email).doc(" The account signed in, when there is one."),
            VESK_FIELD(detail).doc(" Why the last attempt or sign-out did not finish cleanly, in words.")))
// clang-format on

}  // namespace vesk::desktop::bots
