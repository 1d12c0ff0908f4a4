// The two tools through which a bot reads the skills installed in its own folder during a turn:
// `bot_skill_list` lists them, `bot_skill_read` answers a skill's SKILL.md or a Markdown or text
// file inside it. Reading stays inside the skill's folder, follows no link, refuses anything that
// looks like a credential or secret, and answers every refusal with one sentence.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "desktop/bots/engines/chatgpt_turn.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

// The two definitions ({name, description, inputSchema}), or none when no skill is installed.
std::vector<core::json::Value> skill_tool_schemas(const HeldFolder& bot);

// Runs `bot_skill_list` or `bot_skill_read`; any other name is a failure.
ChatGptToolAnswer run_skill_tool(const HeldFolder& bot, std::string_view tool,
                                 const core::json::Object& arguments);

}  // namespace vesk::desktop::bots
