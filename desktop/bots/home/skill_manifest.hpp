// A skill's main file `SKILL.md`: the skill name rule, the front matter block that opens the file,
// and the normal written form that keeps only the name and the description.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kSkillFile = "SKILL.md";
// The skill the program writes for the bot's own tools: never listed, found, moved or installed.
inline constexpr std::string_view kReservedSkillName = "vesk";
// The most a `SKILL.md`, and all files of a skill together, may hold.
inline constexpr size_t kSkillByteLimit = 2 * 1024 * 1024;
inline constexpr size_t kSkillDescriptionLimit = 1024;

// 1 to 64 characters, each `a` to `z`, `0` to `9` or `-`.
bool is_valid_skill_name(std::string_view name);

using FrontMatterEntry = std::pair<std::string, std::string>;
struct FrontMatter {
  std::vector<FrontMatterEntry> entries;  // in file order; keys may repeat
  std::string body;
};

// The key-and-value lines between an opening and a closing "---" line, and the text after them
// (lines joined with "\n", ending in one "\n"). Without both lines the whole text is the body.
FrontMatter parse_front_matter(std::string_view text);
// The value of the first entry of that key when it is not empty.
std::optional<std::string> front_matter_value(const std::vector<FrontMatterEntry>& entries,
                                              std::string_view key);

struct SkillManifest {
  std::string name;
  std::string description;
  std::string body;
  bool operator==(const SkillManifest&) const = default;
};

// "---\nname: N\ndescription: \"D\"\n---\n" then the body; the description as a JSON string.
std::string skill_manifest_text(const SkillManifest& manifest);

// The folder's `SKILL.md` as UTF-8 text. Throws BotError: SkillTooLarge above the limit,
// FolderAccess for any other failure (a link or a missing file included).
std::string read_skill_markdown(const HeldFolder& folder);
// The manifest of a held skill folder: the front matter's name, else the fallback; a description
// of 1 to 1,024 characters. Throws BotError (NotASkill when either fails its rule).
SkillManifest read_skill_manifest(const HeldFolder& folder,
                                  std::optional<std::string_view> fallback_name);
// Replaces the folder's `SKILL.md` by the written form. Throws BotError (FolderAccess).
void write_skill_manifest(const HeldFolder& folder, const SkillManifest& manifest);

}  // namespace vesk::desktop::bots
