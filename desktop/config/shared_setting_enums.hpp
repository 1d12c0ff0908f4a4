// Value sets that other areas own and the settings carry: the commit-message agent and style
// (commit drafting) and how far agents may go in the browser (agent browser control). Their JSON
// forms and registrations follow their owners' modules.
#pragma once

#include "core/json/json.hpp"

namespace vesk::desktop::config {
namespace json = vesk::core::json;

enum class CommitMessageAgent { Auto, Claude, Codex, Opencode };
VESK_JSON_UNIT_ENUM(
    CommitMessageAgent,
    .module("vesk_core::changes::draft_preferences")
        .doc(" Which agent CLI writes a commit message. `Auto` takes the first one installed.")
        .variants(VESK_UNIT(Auto), VESK_UNIT(Claude), VESK_UNIT(Codex), VESK_UNIT(Opencode)))

enum class CommitMessageStyle { Conventional, Plain, Custom };
VESK_JSON_UNIT_ENUM(CommitMessageStyle,
                    .module("vesk_core::changes::draft_preferences")
                        .doc(" The style part of a commit message instruction. Vesk's output rules "
                             "always follow it.")
                        .variants(VESK_UNIT(Conventional), VESK_UNIT(Plain), VESK_UNIT(Custom)))

enum class AgentBrowserAccess { Off, ReadOnly, Full };
VESK_JSON_UNIT_ENUM(
    AgentBrowserAccess,
    .module("vesk_ide_lib::browser::agent_permissions")
        .doc(" How far an agent may go in the page.")
        .variants(VESK_UNIT(Off).doc(" The agent gets no browser tools at all."),
                  VESK_UNIT(ReadOnly).doc(" It can open pages, read them and take screenshots, but "
                                          "not click, type or choose."),
                  VESK_UNIT(Full).doc(" It can use the page like a person.")))

}  // namespace vesk::desktop::config
