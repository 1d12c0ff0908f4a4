// How far agents may go in the browser (agent browser control), a value set the settings carry
// until the browser area owns it. Its JSON form and registration follow that owner's module.
#pragma once

#include "core/json/json.hpp"

namespace vesk::desktop::config {
namespace json = vesk::core::json;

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
