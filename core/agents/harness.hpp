// The agent command-line tools the program runs, and how each resumes a conversation.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::core::agents {

namespace json = vesk::core::json;

enum class HarnessId { Claude, Codex, Opencode, Omp };
VESK_JSON_UNIT_ENUM(HarnessId,
    .module("vesk_core::agents::harness")
    .rename(json::Rename::Lower)
    .variants(VESK_UNIT(Claude), VESK_UNIT(Codex), VESK_UNIT(Opencode), VESK_UNIT(Omp)))

// The two arguments that make the harness's CLI continue the conversation `resume_id`; the id is
// passed unchanged.
std::array<std::string, 2> harness_resume_args(HarnessId harness, std::string_view resume_id);

}  // namespace vesk::core::agents
