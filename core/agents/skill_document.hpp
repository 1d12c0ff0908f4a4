// The skill document that teaches an agent to call the program's tools from its shell: a front
// matter, the usage notes of `--cli`, the caller's body text, and one section per tool with its
// name, description and a one-line summary of its arguments.
//
// The executable's path appears as one POSIX shell word (`shell_quote`), so the command lines in
// the document run as written whatever the path holds. Names, descriptions and the body are
// copied as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace vesk::core::agents {

// "name (type, required), ..." for one tool definition, or "none" when it takes no arguments.
std::string tool_arguments_summary(const json::Value& tool);

// The whole document; `purpose` completes the description in the front matter.
std::string render_vesk_skill(std::string_view purpose, const std::filesystem::path& executable,
                              std::string_view body, const json::Array& tools);

}  // namespace vesk::core::agents
