// The failure form of the bot-home document commands (bots_home_list, bots_home_read,
// bots_home_save, bots_home_save_reply): a kind alone, which the front end turns into its own
// text. A call of these commands is rejected with this record, never with IpcError; a body that
// fails otherwise (or panics) is rejected with the kind "other".
//
//   {"kind": "conflict"}
#pragma once

#include <stdexcept>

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
};
VESK_JSON_RECORD(BotHomeFailure, .module("vesk_ide_lib::bots::bot_home").fields(VESK_FIELD(kind)))

// What a home-document command body throws to be rejected with the failure of its kind.
class BotHomeError : public std::runtime_error {
 public:
  explicit BotHomeError(BotHomeFailureKind kind)
      : std::runtime_error("bot home failure"), kind_(kind) {}
  BotHomeFailureKind kind() const { return kind_; }

 private:
  BotHomeFailureKind kind_;
};

}  // namespace vesk::desktop::ipc
