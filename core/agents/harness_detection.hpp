// Recognising an agent tool from a program name, from a running process's argument vector and
// from the command text a terminal was opened with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/harness.hpp"

namespace vesk::core::agents {

// The harness whose program is the last path component of `program` ("/" and "\" both separate)
// with its extension cut (a leading dot stays part of the name), compared ignoring ASCII case.
std::optional<HarnessId> detect_harness_from_program(std::string_view program);

// The harness of a process's argument vector (element 0 is the program): Codex when the second
// element is exactly "--codex-tui"; else the program's harness; else, when the program is an
// interpreter or shell ("node", "python3", "bash"...), the harness of the second element only.
std::optional<HarnessId> detect_harness_from_command(const std::vector<std::string>& argv);

// The harness of the first word of a terminal's command text; later words are never examined.
std::optional<HarnessId> detect_harness_in_text(std::string_view text);

}  // namespace vesk::core::agents
