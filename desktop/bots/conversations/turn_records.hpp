// The turns of a bot thread that are not finished yet, kept in the thread folder's `turns.json`
// as an array in queue order (two-space indentation). A turn is named by the person's message
// that started it; its answer is stored as the message "<turn id>-reply". A missing file means
// no unfinished turns; channels keep no turn file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/conversations/records.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kTurnsFile = "turns.json";

enum class TurnState { Queued, Running, Interrupted };
// clang-format off
VESK_JSON_UNIT_ENUM(TurnState, .module("vesk_ide_lib::bots::bot_turn")
    .doc(" Where a turn stands. A turn leaves the file once its answer is in the conversation.")
    .rename(core::json::Rename::Lower)
    .variants(
        VESK_UNIT(Queued).doc(" Sent by the person and waiting for its turn in the thread's queue. "
                              "Nothing has been asked of the engine."),
        VESK_UNIT(Running).doc(" The engine is writing the answer, in this process."),
        VESK_UNIT(Interrupted).doc(" The answer was not written. Only the person's retry runs the "
                                   "turn again.")))
// clang-format on

struct TurnRecord {
  ChatMessage question;
  TurnState state = TurnState::Queued;
  bool operator==(const TurnRecord&) const = default;
};
// clang-format off
VESK_JSON_RECORD(TurnRecord, .module("vesk_ide_lib::bots::bot_turn")
    .doc(" A turn that is not finished: the message the person sent, whose id is the turn's id, and where it stands.")
    .fields(VESK_FIELD(question), VESK_FIELD(state)))
// clang-format on

// The id of a turn's answer: the turn id followed by "-reply".
std::string reply_message_id(std::string_view turn_id);

// The thread's unfinished turns; a missing file gives none. Throws BotError: FolderAccess when
// the file cannot be read, UnreadableConversationFile when it is not an array of turn records
// (the file is left as it is).
std::vector<TurnRecord> read_turns(const HeldFolder& thread);
// Replaces `turns.json` with the list in one rename; an empty list is written as []. Throws
// BotError FolderAccess.
void write_turns(const HeldFolder& thread, const std::vector<TurnRecord>& turns);

}  // namespace vesk::desktop::bots
