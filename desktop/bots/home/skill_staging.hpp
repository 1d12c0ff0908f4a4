// Bringing a skill folder in: it is copied under strict limits (200 entries, 2 MiB, no links)
// into a staging folder, its `SKILL.md` is rewritten in the normal form, and the staged contents
// are pinned by a digest. A preview shows the staged contents; an install stages again and goes
// on only when name and digest are the reviewed ones. Synchronous file work for the blocking
// pool; failures are BotError values.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

// Files and sub-folders of a skill together (the chosen folder itself not counted).
inline constexpr size_t kSkillEntryLimit = 200;

struct StagedSkill {
  std::string name;
  std::string digest;              // 64 lowercase hexadecimal digits
  std::vector<std::string> files;  // relative, components joined with "/", in digest order
};

struct BotSkillPreview {
  std::string name;
  std::string markdown;
  std::vector<std::string> files;
  std::string digest;
  bool operator==(const BotSkillPreview&) const = default;
};
// clang-format off
VESK_JSON_RECORD(BotSkillPreview, .module("vesk_ide_lib::bots::bot_skills")
    .doc(" A skill folder as staged for review.")
    .fields(VESK_FIELD(name), VESK_FIELD(markdown), VESK_FIELD(files),
            VESK_FIELD(digest).doc(" Pins the reviewed contents to what install will write.")))
// clang-format on

// The skill folder's FolderAccess for a failure of the no-follow access: the system's own text
// where the system failed, else the check's words.
[[noreturn]] void throw_skill_folder_failure(const NoFollowError& e);

// Copies the tree below `source` into the empty `destination`. Every file and folder counts one
// entry (the 201st fails with SkillTooLarge), file contents count against 2 MiB (never read
// beyond the remaining budget plus one byte); a link, or a file with more than one hard link, is
// SkillHasLink; a FIFO, device or socket a FolderAccess. File modes are kept within 0755 (no
// set-id bits), the owner keeping read: a read-only file stays read-only.
void copy_skill_tree(const HeldFolder& source, const HeldFolder& destination);

// Every file below the folder, relative, components joined with "/", sorted component by
// component by their bytes (so "a/b" comes before "a-b"). A link is SkillHasLink; more than 200
// entries SkillTooLarge.
std::vector<std::string> list_skill_files(const HeldFolder& folder);

// SHA-256 over each listed file in order: its relative name's length (u64 little-endian) and
// bytes, then its content's length and bytes; as lowercase hexadecimal.
std::string skill_digest(const HeldFolder& folder, const std::vector<std::string>& files);

// Stages the held source folder into the empty staging folder; the fallback name is the one a
// `SKILL.md` without a `name` takes.
StagedSkill stage_skill(const HeldFolder& source, std::string_view fallback_name,
                        const HeldFolder& staging);
// The same for an absolute source path whose last component is a real folder, not a link; a
// relative path, a file or a link is NotASkill, a path holding a NUL FolderAccess. The fallback
// name is the path's last component.
StagedSkill load_skill_folder(const std::filesystem::path& source, const HeldFolder& staging);

// Stages the folder in a scratch folder of its own, which is gone afterwards whatever the outcome.
StagedSkill load_skill_with_scratch(const std::filesystem::path& folder);

// The canonical form of a folder a person chose as a skill source: an absolute path to a real
// folder (not a link) that neither lies inside the program's home folder (the bots root's
// parent) nor contains it; else NotASkill (a path holding a NUL: FolderAccess).
std::filesystem::path check_skill_source_folder(const std::filesystem::path& bots_root,
                                                const std::filesystem::path& source);

// The review of a folder (an absolute path) or of a held skill folder (an installed skill, named
// by its folder): staged in a scratch folder, which is gone afterwards.
BotSkillPreview preview_skill_folder(const std::filesystem::path& source);
BotSkillPreview preview_held_skill(const HeldFolder& skill, std::string_view name);

}  // namespace vesk::desktop::bots
