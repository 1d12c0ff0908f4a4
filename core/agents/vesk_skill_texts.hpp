// The fixed English texts of the `vesk` skill: its description, the local bot command section
// (split around the executable's path), the two tool guides and the team guide.
#pragma once

#include <string_view>

namespace vesk::core::agents {

extern const std::string_view kSkillDescription;
extern const std::string_view kBotCreateBeforePath;
extern const std::string_view kBotCreateAfterPath;
extern const std::string_view kBrowserToolsGuide;
extern const std::string_view kTeamToolsGuide;
// Ends with a line break.
extern const std::string_view kTeamSkillGuide;

}  // namespace vesk::core::agents
