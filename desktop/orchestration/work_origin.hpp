// Work origins: the key of the bot conversation on whose behalf team work is done. A thread is
// "bot:<bot>:<thread>", a channel "bot:<bot>:ch-<channel>"; any other text (a terminal session
// id among them) is no work origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::desktop::orchestration {

struct WorkOrigin {
  enum class Kind { Thread, Channel };
  Kind kind = Kind::Thread;
  std::string bot;
  // The thread id, or the channel id (without "ch-").
  std::string conversation;
  bool operator==(const WorkOrigin&) const = default;
};

std::optional<WorkOrigin> parse_work_origin(std::string_view text);
// The bot id of a work origin key, or none.
std::optional<std::string> work_origin_of(std::string_view text);
std::string work_origin_text(const WorkOrigin& origin);

// "auto-" and 32 lowercase hexadecimal digits: the thread a trigger runs.
bool is_auto_conversation_id(std::string_view id);

}  // namespace vesk::desktop::orchestration
