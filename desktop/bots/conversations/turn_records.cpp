#include "desktop/bots/conversations/turn_records.hpp"

#include "desktop/bots/registry/error.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

std::string reply_message_id(std::string_view turn_id) {
  return std::string(turn_id) + "-reply";
}

std::vector<TurnRecord> read_turns(const HeldFolder& thread) {
  std::string text;
  try {
    text = read_text_no_follow(thread, kTurnsFile, kWholeFile);
  } catch (const NoFollowError& e) {
    if (e.kind() == NoFollowError::Kind::NotFound) return {};
    if (e.kind() == NoFollowError::Kind::InvalidData) {
      throw BotError(BotError::Kind::UnreadableConversationFile, ipc::error_message(e));
    }
    throw BotError::folder_access(ipc::error_message(e));
  }
  try {
    return core::json::from_str<std::vector<TurnRecord>>(text);
  } catch (const core::json::Error& e) {
    throw BotError(BotError::Kind::UnreadableConversationFile, e.message());
  }
}

void write_turns(const HeldFolder& thread, const std::vector<TurnRecord>& turns) {
  std::string text;
  try {
    text = core::json::to_string_pretty(turns);
  } catch (const core::json::Error& e) {
    throw BotError(BotError::Kind::UnreadableConversationFile, e.message());
  }
  try {
    replace_file_no_follow(thread, kTurnsFile, text);
  } catch (const NoFollowError& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
}

}  // namespace vesk::desktop::bots
