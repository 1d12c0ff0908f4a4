// A person's reviewed recording saved as a skill of a bot: which bot keeps it, the checks on its
// texts, and the staged "SKILL.md" handed to the bot's skills code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/bots/home/skills.hpp"
#include "desktop/browser/browser_state.hpp"

namespace vesk::desktop::browser {

struct SkillDraft {
  std::string name;
  std::string description;
  std::string body;
};

// The bot of a save: a bot's tab goes to its own bot, a worktree tab to the one chosen.
// Throws an invalidBot AppError.
std::string choose_skill_bot(const PageOwner& owner, const std::optional<std::string>& chosen);

// The staged "SKILL.md": front matter with the name and the trimmed description as a JSON string,
// then the body exactly as received.
std::string skill_draft_text(const SkillDraft& draft);

// Checks the draft, stages it under the bot folder's ".skill-drafts", installs it as a skill of
// the bot and answers the bot's skills; the staging folder is gone afterwards. Throws AppError:
// invalidBot for the checks, fileSystem when the draft cannot be written, BotError as it comes.
std::vector<bots::BotSkill> write_skill_draft(const std::filesystem::path& bots_root,
                                              const std::string& bot, const SkillDraft& draft);

}  // namespace vesk::desktop::browser
