// What a triggered turn may do beyond reading, as the owner set it up in advance: the host's
// trigger authority file (read anew at every check, never cached), the private files of the
// runner, the trigger's `skill://` references and the one admitted check of an execution.
// Every refusal is a TriggerRefusal whose text is the answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bots/registry/no_follow_files.hpp"
#include "desktop/bots/registry/trigger_authority.hpp"
#include "desktop/bots/triggers/refusal.hpp"

namespace vesk::desktop::bots {

inline constexpr size_t kRunnerPrivateFileLimit = 98304;
inline constexpr std::string_view kRunnerFileUnreadable =
    "The runner's private credentials or permissions file could not be loaded.";
inline constexpr std::string_view kAuthorityInvalid =
    "The host's trigger permissions file is invalid.";
inline constexpr std::string_view kSkillNamesRefused =
    "Use up to four valid skill:// names in trigger instructions.";
inline constexpr std::string_view kSkillNotEnabled =
    "Every referenced skill must be enabled on this bot.";
inline constexpr size_t kTriggerSkillLimit = 4;

// The bytes of a regular file (no link, no folder, no device) of at most 98304 bytes; a file that
// grows past that while it is read is refused too.
std::string read_runner_private_file(const std::filesystem::path& path);

// `bot-trigger-authority.json` of the bots root. A file that is not there (or whose metadata
// cannot be read) admits nothing; one that is there must read as a private runner file and parse
// as a closed `Authority`.
Authority read_trigger_authority(const std::filesystem::path& bots_root);

// The skill names a trigger refers to: its `skill` when set, then every word of `instructions`
// of the form "skill://name" or "skil://name" (leading "(" and "[", trailing ",.;:!?)]" taken
// off). Each name once, in first-seen order, at most four, each valid.
std::vector<std::string> collect_trigger_skill_names(const std::optional<std::string>& skill,
                                                     std::string_view instructions);

// Those names when each is an enabled skill of the bot, byte for byte; no names reads no skill.
std::vector<std::string> check_trigger_skills_enabled(const std::optional<std::string>& skill,
                                                      std::string_view instructions,
                                                      const HeldFolder& bot);

// The text of the enabled skill's `SKILL.md`, read under the skills lock through a scratch copy
// of the skill folder made with the checks of a skill brought in.
std::string load_trigger_skill(const HeldFolder& bot, std::string_view name);

// The one admitted check of that name for the execution's bot, source and repository; none when
// no check or more than one matches.
std::optional<AdmittedCheck> find_trigger_tool_record(const std::vector<AdmittedCheck>& checks,
                                                      std::string_view profile,
                                                      std::string_view bot,
                                                      std::string_view source_id,
                                                      uint64_t repository_id);

// The one publisher admitted for the bot, source and repository; none when none or several apply.
std::optional<AdmittedPublisher> find_admitted_publisher(
    const std::vector<AdmittedPublisher>& publishers, std::string_view bot,
    std::string_view source_id, uint64_t repository_id);

}  // namespace vesk::desktop::bots
