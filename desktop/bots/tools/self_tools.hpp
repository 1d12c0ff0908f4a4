// The tools through which a bot reads its own settings and keeps its memory: `bot_read_self`
// (direct chat only), `bot_memory_update` and `bot_memory_topic`.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "desktop/bots/catalog/tool_answer.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

// A failed read of one of the bot's own files as a tool answers it: the system's message alone,
// without the file's local path.
std::string bare_read_failure(const std::exception& error, const HeldFolder& bot);

// The bot's settings as one compact JSON object, without paths, addresses, commands that start
// servers, environment, headers or credentials.
ToolOutcome run_bot_read_self(const std::filesystem::path& root, std::string_view bot,
                              bool channel);
// Changes the bot's instructions or profile, or removes one of its skills or allowed command
// patterns, as the "operation" of the arguments says; direct chat only.
ToolOutcome run_bot_adjust_self(const std::filesystem::path& root, std::string_view bot,
                                const core::json::Value& arguments);
// Removes the notes holding "remove", then adds "add"; `date` dates the new note.
ToolOutcome run_bot_memory_update(const std::filesystem::path& root, std::string_view bot,
                                  const core::json::Value& arguments, std::string_view date);
// Appends to, rewrites or reads one topic.
ToolOutcome run_bot_memory_topic(const std::filesystem::path& root, std::string_view bot,
                                 const core::json::Value& arguments, std::string_view date);

}  // namespace vesk::desktop::bots
