// The coarse kind of a tool step in a bot's activity record, decided from the tool's name alone.
#pragma once

#include <string_view>

namespace vesk::desktop::orchestration {

enum class ActivityKind { Read, Search, Edit, Command, Worker, Review, Tool };

// "read", "search", "edit", "command", "worker", "review" or "tool".
std::string_view activity_kind_text(ActivityKind kind);
// The kind of a tool name, compared whole and case-sensitively; any unknown name is Tool.
ActivityKind tool_activity_kind(std::string_view tool_name);

}  // namespace vesk::desktop::orchestration
