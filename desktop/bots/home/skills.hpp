// A bot's skills: enabled ones in `.claude/skills` of its folder, disabled ones in
// `.claude/inactive-skills`, one folder per skill named after it, each with its `SKILL.md`. Every
// folder on the way is reached without following a link. Changes of any bot's skill folders are
// serialised by one process-wide lock; listings take none and never fail, since an install
// publishes a skill by one rename. Failures are BotError values.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/home/skill_staging.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

struct BotSkill {
  std::string name;
  std::string description;
  bool operator==(const BotSkill&) const = default;
};
// clang-format off
VESK_JSON_RECORD(BotSkill, .module("vesk_ide_lib::bots::bot_skills")
    .doc(" A skill as the details tab lists it.")
    .fields(VESK_FIELD(name), VESK_FIELD(description)))
// clang-format on

struct ManagedBotSkill {
  std::string name;
  std::string description;
  bool enabled = true;
  bool operator==(const ManagedBotSkill&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ManagedBotSkill, .module("vesk_ide_lib::bots::bot_skills")
    .doc(" A skill as the management list shows it, enabled or not.")
    .fields(VESK_FIELD(name), VESK_FIELD(description), VESK_FIELD(enabled)))
// clang-format on

// Held over every change of a skill folder of any bot.
std::mutex& skills_lock();

// The listed skill of an entry of a skills folder: a real folder of a valid name other than
// "vesk", whose `SKILL.md` is a regular file with a description. None for anything else.
std::optional<BotSkill> read_skill_entry(const HeldFolder& skills_folder, const HeldEntry& entry);
// The skills of the bot's enabled (or disabled) skills folder, sorted by name; none when the
// folder is missing, unreadable or reached through a link.
std::vector<BotSkill> read_skills_folder(const HeldFolder& bot, bool enabled);
// The enabled skills.
std::vector<BotSkill> list_installed_skills(const HeldFolder& bot);
// Enabled and disabled skills in one list sorted by name, the enabled one first on a tie.
std::vector<ManagedBotSkill> list_managed_skills(const HeldFolder& bot);

struct InstalledSkill {
  HeldFolder skills_folder;  // the folder that holds it
  HeldFolder folder;
  bool enabled = true;
};
// The installed skill of that name, enabled ones first. SkillNotFound for a name that fails the
// rule, the reserved name, or no real folder of that name.
InstalledSkill locate_installed_skill(const HeldFolder& bot, std::string_view name);

// Moves the skill into the enabled or the disabled folder (nothing moves when it is there) and
// answers the managed list. SkillExists when the name is taken in the target folder.
std::vector<ManagedBotSkill> set_skill_enabled(const HeldFolder& bot, std::string_view name,
                                               bool enabled);

// Installs the reviewed source folder: it is staged again inside the enabled skills folder and
// moved into place by one rename only when the staged name and digest are the reviewed ones
// (else InvalidConfigurationRequest, "the skill changed after the request; ask again"). The same
// contents installed already succeed unchanged; a disabled skill of the name, or an enabled one
// with other contents, is SkillExists; a malformed or reserved name NotASkill.
void install_skill(const HeldFolder& bot, const std::filesystem::path& source,
                   std::string_view name, std::string_view digest);

// Stages the folder, refuses a name the bot has (enabled or not), installs what was staged and
// answers the enabled skills. Applies no source-folder rule of its own: a caller that takes a
// folder from a person checks it first.
std::vector<BotSkill> add_skill_from_folder(const HeldFolder& bot,
                                            const std::filesystem::path& source);

// Deletes the installed skill's folder (links inside are removed, their targets kept) and answers
// the enabled skills.
std::vector<BotSkill> remove_installed_skill(const HeldFolder& bot, std::string_view name);

// The review of an installed skill, found under the skills lock.
BotSkillPreview inspect_installed_skill(const HeldFolder& bot, std::string_view name);

// The folder of the bot that a chat or a recording names. Throws BotError (BotNotFound).
HeldFolder bot_folder_for_chat(const std::filesystem::path& root, std::string_view id);

}  // namespace vesk::desktop::bots
