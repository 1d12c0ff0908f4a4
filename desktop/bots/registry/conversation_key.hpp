// The one short text that names a bot conversation across the program: a thread of one bot's own
// chat ("bot:<bot>:<thread>") or a channel ("channel:<channel>"). Every id is non-empty and holds
// no ":". Events and commands carry it; the front end sends it back to name a conversation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vesk::desktop::bots {

// A thread of one bot's own conversations.
struct ThreadConversation {
  std::string bot;
  std::string thread;
  bool operator==(const ThreadConversation&) const = default;
};
// A channel with several bots.
struct ChannelConversation {
  std::string channel;
  bool operator==(const ChannelConversation&) const = default;
};
using ConversationKey = std::variant<ThreadConversation, ChannelConversation>;

// The key's text form: "bot:" + bot id + ":" + thread id, or "channel:" + channel id.
std::string conversation_label(const ConversationKey& key);

// The key of a text form; none for anything else. The prefixes are lowercase and compared
// byte for byte, nothing is trimmed, and a text starting with "bot:" is never a channel key.
std::optional<ConversationKey> parse_conversation_key(std::string_view text);

}  // namespace vesk::desktop::bots
