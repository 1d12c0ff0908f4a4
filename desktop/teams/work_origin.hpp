// Work origins: the text that names the bot conversation on whose behalf team work is done,
// "bot:<bot id>:<thread id>" for a direct thread or "bot:<bot id>:ch-<channel id>" for a channel.
// It is stored as a worker's notify session and as the origin of its reports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vesk::desktop::teams {

struct WorkOrigin {
  std::string bot_id;
  // A direct thread's id, or a channel's id.
  std::string conversation_id;
  bool channel = false;
  bool operator==(const WorkOrigin&) const = default;
};

// The origin the text names: "bot:", a bot id, ":", and a thread id or "ch-" and a channel id,
// each part non-empty and without ":". Anything else is none.
std::optional<WorkOrigin> parse_work_origin(std::string_view text);
// The key text of an origin.
std::string work_origin_key(const WorkOrigin& origin);
// The origin when `text` is one of `bot_id`'s, else none.
std::optional<std::string> origin_of_bot(const std::optional<std::string>& text,
                                         std::string_view bot_id);

// The conversation part of the key: the thread id, or "ch-" and the channel id.
std::string origin_conversation_part(const WorkOrigin& origin);
// The conversation an origin names: (bot id, thread id) for a thread, the channel id alone for a
// channel.
struct ChannelRef {
  std::string channel_id;
  bool operator==(const ChannelRef&) const = default;
};
using ConversationRef = std::variant<std::pair<std::string, std::string>, ChannelRef>;
ConversationRef origin_conversation_ref(const WorkOrigin& origin);

}  // namespace vesk::desktop::teams
