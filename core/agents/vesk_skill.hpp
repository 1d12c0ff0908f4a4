// The `vesk` skill that the installers write into the agent tools' skill folders: how to call the
// program's tools from the shell, how to create a local bot, how to build and run a team, and
// every tool (browser tools first, then team tools) with its arguments.
#pragma once

#include <filesystem>
#include <string>

namespace vesk::core::agents {

// "<browser tools guide> <team tools guide>", as one paragraph.
std::string tool_guides_text();

// The whole SKILL.md for the executable at `executable`. Reads no state; the installers take it
// as their skill producer.
std::string vesk_skill_content(const std::filesystem::path& executable);

}  // namespace vesk::core::agents
