#include "core/agents/vesk_skill.hpp"

#include "core/agents/hook_command.hpp"
#include "core/agents/skill_document.hpp"
#include "core/agents/tool_definitions.hpp"
#include "core/agents/vesk_skill_texts.hpp"
#include "core/fs/lossy_utf8.hpp"

namespace vesk::core::agents {

std::string tool_guides_text() {
  std::string out(kBrowserToolsGuide);
  out += ' ';
  out += kTeamToolsGuide;
  return out;
}

std::string vesk_skill_content(const std::filesystem::path& executable) {
  // The bot command line quotes the path as the tool command lines do: as one shell word.
  std::string body(kBotCreateBeforePath);
  body += shell_quote(fs::to_lossy_utf8(executable.native()));
  body += kBotCreateAfterPath;
  body += "\n\n";
  body += tool_guides_text();
  body += "\n\n";
  body += kTeamSkillGuide;
  return render_vesk_skill(kSkillDescription, executable, body, all_tool_definitions());
}

}  // namespace vesk::core::agents
