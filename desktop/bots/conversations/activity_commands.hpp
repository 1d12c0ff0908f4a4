// The front end's read of a conversation's activity: `bots_activity` (conversation key, `after`,
// `replyIds`) answers the conversation's ActivitySnapshot.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/bots/conversations/activity_records.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// A channel's activity, read by the channel chat that keeps the channel's conversation. Registered
// at start-up as app state; without it no channel id names a conversation.
class ChannelActivity {
 public:
  virtual ~ChannelActivity() = default;
  // Throws BotError (ChannelNotFound for an unknown channel).
  virtual ActivitySnapshot channel_activity_snapshot(const std::string& channel_id,
                                                     std::optional<uint32_t> after,
                                                     const std::vector<std::string>& reply_ids) = 0;
};

// At most this many reply ids, each at most this many bytes, per read.
inline constexpr size_t kActivityQueryReplies = 100;
inline constexpr size_t kActivityQueryIdBytes = 128;

// The body of `bots_activity` for the bots under `root`. Refuses an over-long list or id with
// "Invalid bot activity query" and a key of neither form with "Unknown conversation" (both
// changeRefused); an unknown bot, thread or channel, or a store that cannot be read, fails with
// its BotError.
ActivitySnapshot conversation_activity(const std::filesystem::path& root,
                                       const std::string& conversation,
                                       std::optional<uint32_t> after,
                                       const std::vector<std::string>& reply_ids,
                                       ChannelActivity* channels = nullptr);

void register_activity_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
