// The failure form of the bot-home document commands (bots_home_list, bots_home_read,
// bots_home_save, bots_home_save_reply): a kind, which the front end turns into its own text, and
// for the kind "other", which names no cause, a sentence that does. A call of these commands is
// rejected with this record, never with IpcError; a body that fails otherwise (or panics) is
// rejected with the kind "other".
//
//   {"kind": "conflict"}
//   {"kind": "other", "message": "The document or a folder on its way is a link, which Vesk does
//   not follow."}
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/json.hpp"

namespace vesk::desktop::ipc {

enum class BotHomeFailureKind {
  UnknownBot,
  Conflict,
  NotFound,
  TooLarge,
  InvalidName,
  InvalidRequest,
  Confidential,
  Stopped,
  Other,
};
VESK_JSON_UNIT_ENUM(BotHomeFailureKind,
                    .module("vesk_ide_lib::bots::bot_home")
                        .variants(VESK_UNIT(UnknownBot), VESK_UNIT(Conflict), VESK_UNIT(NotFound),
                                  VESK_UNIT(TooLarge), VESK_UNIT(InvalidName),
                                  VESK_UNIT(InvalidRequest), VESK_UNIT(Confidential),
                                  VESK_UNIT(Stopped), VESK_UNIT(Other)))

struct BotHomeFailure {
  BotHomeFailureKind kind = BotHomeFailureKind::Other;
  std::optional<std::string> message;
};
VESK_JSON_RECORD(BotHomeFailure,
                 .module("vesk_ide_lib::bots::bot_home")
                     .fields(VESK_FIELD(kind),
                             VESK_FIELD(message).skip_if_none().doc(
                                 " What went wrong, as a sentence to show, when the kind alone "
                                 "does not say it (\"other\").")))

// The sentence of a body that failed in a way no file operation names.
inline constexpr std::string_view kBotHomeFailed = "The document could not be read or saved.";

// What a home-document command body throws to be rejected with the failure of its kind.
class BotHomeError : public std::runtime_error {
 public:
  explicit BotHomeError(BotHomeFailureKind kind, std::optional<std::string> message = std::nullopt)
      : std::runtime_error(message.value_or("bot home failure")),
        kind_(kind),
        message_(std::move(message)) {}
  BotHomeFailureKind kind() const { return kind_; }
  BotHomeFailure failure() const { return BotHomeFailure{kind_, message_}; }

 private:
  BotHomeFailureKind kind_;
  std::optional<std::string> message_;
};

}  // namespace vesk::desktop::ipc
