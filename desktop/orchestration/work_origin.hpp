// What the orchestration reads of a caller key: the bot of a work origin (the team store's form
// of origins), and whether a thread is one a trigger runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/teams/work_origin.hpp"

namespace vesk::desktop::orchestration {

using teams::parse_work_origin;
using teams::WorkOrigin;

// The bot id of a work origin key, or none (an agent's terminal session id).
std::optional<std::string> work_origin_of(std::string_view text);

// "auto-" and 32 lowercase hexadecimal digits: the thread a trigger runs.
bool is_auto_conversation_id(std::string_view id);

}  // namespace vesk::desktop::orchestration
