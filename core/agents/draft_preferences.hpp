// The drafting settings: which agent tool writes a commit message, and in which style.
#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"

namespace vesk::core::agents {

namespace json = vesk::core::json;

enum class CommitMessageAgent { Auto, Claude, Codex, Opencode };
// clang-format off
VESK_JSON_UNIT_ENUM(CommitMessageAgent,
    .module("vesk_core::changes::draft_preferences")
    .doc(" Which agent CLI writes a commit message. `Auto` takes the first one installed.")
    .variants(VESK_UNIT(Auto), VESK_UNIT(Claude), VESK_UNIT(Codex), VESK_UNIT(Opencode)))

enum class CommitMessageStyle { Conventional, Plain, Custom };
VESK_JSON_UNIT_ENUM(CommitMessageStyle,
    .module("vesk_core::changes::draft_preferences")
    .doc(" The style part of a commit message instruction. Vesk's output rules always follow it.")
    .variants(VESK_UNIT(Conventional), VESK_UNIT(Plain), VESK_UNIT(Custom)))
// clang-format on

// The instruction text of the Conventional Commits style.
extern const std::string_view kConventionalStyleText;
// The instruction text of the plain style.
extern const std::string_view kPlainStyleText;

// The style text a prompt carries: the custom instructions exactly as stored (also when empty)
// for `Custom`, the plain text when they are none.
std::string commit_style_text(CommitMessageStyle style,
                              const std::optional<std::string>& custom_instructions);

}  // namespace vesk::core::agents
