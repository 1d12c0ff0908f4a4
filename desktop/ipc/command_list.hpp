// Every command name the front end may call, in catalogue order, with its calling style, its error
// form and its front-end argument keys. A command is served only once its body is registered in
// the command table; this list fixes the contract each registration must meet.
#pragma once

#include <span>
#include <string_view>

namespace vesk::desktop::ipc {

// What a call is rejected with when the command's body fails.
enum class ErrorForm {
  IpcError,        // the IpcError object
  Text,            // a JSON string
  BotHomeFailure,  // the bot-home failure object
  None,            // the body cannot fail
};

struct KnownCommand {
  std::string_view name;
  bool synchronous;
  ErrorForm error_form;
  std::string_view argument_keys;  // camelCase keys separated by single spaces
};

inline constexpr std::size_t kMinCommandNameLength = 8;
inline constexpr std::size_t kMaxCommandNameLength = 33;

std::span<const KnownCommand> known_commands();
const KnownCommand* find_known_command(std::string_view name);

}  // namespace vesk::desktop::ipc
