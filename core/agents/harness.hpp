// The agent command-line tools ("harnesses") the program works with, their fixed table, and how
// each resumes a conversation.
//
// `HarnessId` travels as "claude", "codex", "opencode" or "omp" (its variants in camelCase, for
// reading and writing), matched exactly. Its declaration order is also the order of a sorted map
// keyed by it. The table gives each harness its program, display name and the flag that starts it
// without permission prompts.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::core::agents {

namespace json = vesk::core::json;

enum class HarnessId { Claude, Codex, Opencode, Omp };
VESK_JSON_UNIT_ENUM(HarnessId,
    .module("vesk_core::agents::harness")
    .variants(VESK_UNIT(Claude), VESK_UNIT(Codex), VESK_UNIT(Opencode), VESK_UNIT(Omp)))

// Every harness, in declaration order.
inline constexpr std::array<HarnessId, 4> kAllHarnesses = {HarnessId::Claude, HarnessId::Codex,
                                                           HarnessId::Opencode, HarnessId::Omp};

// The stored identifier text; equal to the JSON form.
std::string_view harness_key(HarnessId id);
// The executable name that launch lines start.
std::string_view harness_program(HarnessId id);
// The name shown to the user.
std::string_view harness_label(HarnessId id);
// The flag that starts the tool without permission prompts.
std::string_view harness_yolo_flag(HarnessId id);

// The harness whose key equals `text` ignoring ASCII letter case; no trimming.
std::optional<HarnessId> parse_harness_id(std::string_view text);

// The two arguments that make the harness's CLI continue the conversation `resume_id`; the id is
// passed unchanged.
std::array<std::string, 2> harness_resume_args(HarnessId harness, std::string_view resume_id);

}  // namespace vesk::core::agents
