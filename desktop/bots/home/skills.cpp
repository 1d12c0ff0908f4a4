#include "desktop/bots/home/skills.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "desktop/bots/home/skill_manifest.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

using Kind = BotError::Kind;

constexpr std::string_view kClaudeFolder = ".claude";
constexpr std::string_view kEnabledFolder = "skills";
constexpr std::string_view kDisabledFolder = "inactive-skills";

std::string_view skills_folder_name(bool enabled) {
  return enabled ? kEnabledFolder : kDisabledFolder;
}

// The bot's skills folder when it exists as a chain of real folders.
std::optional<HeldFolder> existing_skills_folder(const HeldFolder& bot, bool enabled) {
  try {
    return open_held_subdir(open_held_subdir(bot, kClaudeFolder), skills_folder_name(enabled));
  } catch (const NoFollowError& e) {
    if (e.kind() == NoFollowError::Kind::NotFound) return std::nullopt;
    if (e.kind() == NoFollowError::Kind::LinkMet || e.kind() == NoFollowError::Kind::InvalidInput) {
      return std::nullopt;  // a link or a file on the way holds no skills
    }
    throw_skill_folder_failure(e);
  }
}

// The bot's skills folder, created with `.claude` when missing; a link or a file on the way is
// the skill's link.
HeldFolder created_skills_folder(const HeldFolder& bot, bool enabled) {
  try {
    return create_held_subdir(create_held_subdir(bot, kClaudeFolder), skills_folder_name(enabled));
  } catch (const NoFollowError& e) {
    if (e.kind() == NoFollowError::Kind::LinkMet || e.kind() == NoFollowError::Kind::InvalidInput) {
      throw BotError(Kind::SkillHasLink);
    }
    throw_skill_folder_failure(e);
  }
}

bool name_taken(const std::optional<HeldFolder>& folder, std::string_view name) {
  if (!folder) return false;
  try {
    return entry_kind_no_follow(*folder, name).has_value();
  } catch (const NoFollowError& e) {
    throw_skill_folder_failure(e);
  }
}

void rename_no_replace(const HeldFolder& from, std::string_view from_name, const HeldFolder& to,
                       std::string_view to_name) {
  if (::renameat2(from.fd(), std::string(from_name).c_str(), to.fd(), std::string(to_name).c_str(),
                  RENAME_NOREPLACE) == 0) {
    return;
  }
  if (errno == EEXIST) throw BotError(Kind::SkillExists);
  throw BotError::folder_access(std::strerror(errno));
}

// ".skill-" and six random letters and digits: never a valid skill name, so never listed.
std::string staging_name() {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string name = ".skill-";
  for (int i = 0; i < 6; ++i) name += kAlphabet[pick(random)];
  return name;
}

// A fresh staging folder inside the skills folder, removed on destruction unless kept.
class Staging {
 public:
  explicit Staging(const HeldFolder& skills) : skills_(skills) {
    for (;;) {
      name_ = staging_name();
      try {
        held_ = create_new_held_subdir(skills_, name_);
      } catch (const NoFollowError& e) {
        throw_skill_folder_failure(e);
      }
      if (held_) return;
    }
  }
  ~Staging() {
    if (kept_) return;
    try {
      remove_tree_no_follow(skills_, name_);
    } catch (const NoFollowError&) {  // nothing else can be done; it is never listed
    }
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  const HeldFolder& held() const { return *held_; }
  const std::string& name() const { return name_; }
  void keep() { kept_ = true; }

 private:
  const HeldFolder& skills_;
  std::string name_;
  std::optional<HeldFolder> held_;
  bool kept_ = false;
};

// Whether the installed folder holds exactly the contents of that digest.
bool holds_digest(const HeldFolder& skills, std::string_view name, std::string_view digest) {
  try {
    const HeldFolder installed = open_held_subdir(skills, name);
    return skill_digest(installed, list_skill_files(installed)) == digest;
  } catch (const NoFollowError&) {
    return false;
  } catch (const BotError&) {
    return false;  // too large or linked: not what was reviewed
  }
}

}  // namespace

std::mutex& skills_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<BotSkill> read_skill_entry(const HeldFolder& skills_folder, const HeldEntry& entry) {
  if (!is_valid_skill_name(entry.name) || entry.name == kReservedSkillName ||
      entry.kind != EntryKind::Folder) {
    return std::nullopt;
  }
  try {
    const HeldFolder skill = open_held_subdir(skills_folder, entry.name);
    if (entry_kind_no_follow(skill, kSkillFile) != EntryKind::File) return std::nullopt;
    const FrontMatter parsed = parse_front_matter(read_skill_markdown(skill));
    auto description = front_matter_value(parsed.entries, "description");
    if (!description) return std::nullopt;
    return BotSkill{entry.name, std::move(*description)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<BotSkill> read_skills_folder(const HeldFolder& bot, bool enabled) {
  std::vector<BotSkill> skills;
  try {
    const std::optional<HeldFolder> folder = existing_skills_folder(bot, enabled);
    if (!folder) return skills;
    for (const HeldEntry& entry : list_held_entries(*folder, SIZE_MAX)) {
      if (auto skill = read_skill_entry(*folder, entry)) skills.push_back(std::move(*skill));
    }
  } catch (const std::exception&) {
    return {};
  }
  std::stable_sort(skills.begin(), skills.end(),
                   [](const BotSkill& a, const BotSkill& b) { return a.name < b.name; });
  return skills;
}

std::vector<BotSkill> list_installed_skills(const HeldFolder& bot) {
  return read_skills_folder(bot, true);
}

std::vector<ManagedBotSkill> list_managed_skills(const HeldFolder& bot) {
  std::vector<ManagedBotSkill> managed;
  for (const bool enabled : {true, false}) {
    for (BotSkill& skill : read_skills_folder(bot, enabled)) {
      managed.push_back({std::move(skill.name), std::move(skill.description), enabled});
    }
  }
  std::stable_sort(
      managed.begin(), managed.end(),
      [](const ManagedBotSkill& a, const ManagedBotSkill& b) { return a.name < b.name; });
  return managed;
}

InstalledSkill locate_installed_skill(const HeldFolder& bot, std::string_view name) {
  if (!is_valid_skill_name(name) || name == kReservedSkillName) {
    throw BotError(Kind::SkillNotFound);
  }
  for (const bool enabled : {true, false}) {
    std::optional<HeldFolder> skills;
    try {
      skills = existing_skills_folder(bot, enabled);
    } catch (const BotError&) {
      continue;
    }
    if (!skills) continue;
    try {
      HeldFolder folder = open_held_subdir(*skills, name);
      return InstalledSkill{std::move(*skills), std::move(folder), enabled};
    } catch (const NoFollowError&) {
      // Missing, a link or a file: not installed in this folder.
    }
  }
  throw BotError(Kind::SkillNotFound);
}

std::vector<ManagedBotSkill> set_skill_enabled(const HeldFolder& bot, std::string_view name,
                                               bool enabled) {
  const std::lock_guard hold(skills_lock());
  const InstalledSkill skill = locate_installed_skill(bot, name);
  if (skill.enabled != enabled) {
    const HeldFolder target = created_skills_folder(bot, enabled);
    if (name_taken(target, name)) throw BotError(Kind::SkillExists);
    rename_no_replace(skill.skills_folder, name, target, name);
  }
  return list_managed_skills(bot);
}

void install_skill(const HeldFolder& bot, const std::filesystem::path& source,
                   std::string_view name, std::string_view digest) {
  if (!is_valid_skill_name(name) || name == kReservedSkillName) throw BotError(Kind::NotASkill);
  const std::lock_guard hold(skills_lock());
  if (name_taken(existing_skills_folder(bot, false), name)) throw BotError(Kind::SkillExists);
  const HeldFolder skills = created_skills_folder(bot, true);
  Staging staging(skills);
  const StagedSkill staged = load_skill_folder(source, staging.held());
  if (staged.name != name || staged.digest != digest) {
    throw BotError(Kind::InvalidConfigurationRequest,
                   "the skill changed after the request; ask again");
  }
  std::optional<EntryKind> existing;
  try {
    existing = entry_kind_no_follow(skills, name);
  } catch (const NoFollowError& e) {
    throw_skill_folder_failure(e);
  }
  if (!existing) {
    rename_no_replace(skills, staging.name(), skills, name);
    staging.keep();
    return;
  }
  // The same reviewed contents installed already: nothing to change.
  if (existing == EntryKind::Folder && holds_digest(skills, name, digest)) return;
  throw BotError(Kind::SkillExists);
}

std::vector<BotSkill> add_skill_from_folder(const HeldFolder& bot,
                                            const std::filesystem::path& source) {
  const StagedSkill staged = load_skill_with_scratch(source);
  if (name_taken(existing_skills_folder(bot, true), staged.name) ||
      name_taken(existing_skills_folder(bot, false), staged.name)) {
    throw BotError(Kind::SkillExists);
  }
  install_skill(bot, source, staged.name, staged.digest);
  return list_installed_skills(bot);
}

std::vector<BotSkill> remove_installed_skill(const HeldFolder& bot, std::string_view name) {
  if (!is_valid_skill_name(name) || name == kReservedSkillName) {
    throw BotError(Kind::SkillNotFound);
  }
  {
    const std::lock_guard hold(skills_lock());
    const InstalledSkill skill = locate_installed_skill(bot, name);
    try {
      remove_tree_no_follow(skill.skills_folder, name);
    } catch (const NoFollowError& e) {
      throw_skill_folder_failure(e);
    }
  }
  return list_installed_skills(bot);
}

BotSkillPreview inspect_installed_skill(const HeldFolder& bot, std::string_view name) {
  const std::lock_guard hold(skills_lock());
  const InstalledSkill skill = locate_installed_skill(bot, name);
  return preview_held_skill(skill.folder, name);
}

HeldFolder bot_folder_for_chat(const std::filesystem::path& root, std::string_view id) {
  return open_bot_folder(root, id);
}

}  // namespace vesk::desktop::bots
