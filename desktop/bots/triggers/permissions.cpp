#include "desktop/bots/triggers/permissions.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "core/files/capped_read.hpp"
#include "core/json/json.hpp"
#include "core/text/utf8.hpp"
#include "desktop/bots/home/skill_manifest.hpp"
#include "desktop/bots/home/skill_staging.hpp"
#include "desktop/bots/home/skills.hpp"
#include "desktop/bots/registry/error.hpp"

namespace vesk::desktop::bots {

namespace {

constexpr std::string_view kSkillPrefixes[] = {"skill://", "skil://"};
constexpr std::string_view kTrailing = ",.;:!?)]";

// The words of the text, split at Unicode white space.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    const auto c = core::text::next_code_point(text, pos);
    if (c && core::text::is_whitespace(*c)) {
      if (at > start) words.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (text.size() > start) words.push_back(text.substr(start));
  return words;
}

// The skill name a word refers to, or none when it is no skill reference.
std::optional<std::string_view> referenced_name(std::string_view word) {
  while (!word.empty() && (word.front() == '(' || word.front() == '[')) word.remove_prefix(1);
  for (const std::string_view prefix : kSkillPrefixes) {
    if (!word.starts_with(prefix)) continue;
    word.remove_prefix(prefix.size());
    while (!word.empty() && kTrailing.find(word.back()) != std::string_view::npos) {
      word.remove_suffix(1);
    }
    return word;
  }
  return std::nullopt;
}

void add_name(std::vector<std::string>& names, std::string_view name) {
  if (!is_valid_skill_name(name)) throw TriggerRefusal(std::string(kSkillNamesRefused));
  if (std::find(names.begin(), names.end(), name) != names.end()) return;
  if (names.size() == kTriggerSkillLimit) throw TriggerRefusal(std::string(kSkillNamesRefused));
  names.emplace_back(name);
}

}  // namespace

std::string read_runner_private_file(const std::filesystem::path& path) {
  auto read = core::files::read_regular_file_capped(path, kRunnerPrivateFileLimit,
                                                    core::files::Links::Refuse);
  if (read.status != core::files::CappedRead::Status::Ok) {
    throw TriggerRefusal(std::string(kRunnerFileUnreadable));
  }
  return std::move(read.bytes);
}

Authority read_trigger_authority(const std::filesystem::path& bots_root) {
  const std::filesystem::path path = bots_root / kTriggerAuthorityName;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Authority{};
  const std::string bytes = read_runner_private_file(path);
  try {
    return core::json::from_str<Authority>(bytes);
  } catch (const core::json::Error&) {
    throw TriggerRefusal(std::string(kAuthorityInvalid));
  }
}

std::vector<std::string> collect_trigger_skill_names(const std::optional<std::string>& skill,
                                                     std::string_view instructions) {
  std::vector<std::string> names;
  if (skill) add_name(names, *skill);
  for (const std::string_view word : words_of(instructions)) {
    if (const auto name = referenced_name(word)) add_name(names, *name);
  }
  return names;
}

std::vector<std::string> check_trigger_skills_enabled(const std::optional<std::string>& skill,
                                                      std::string_view instructions,
                                                      const HeldFolder& bot) {
  std::vector<std::string> names = collect_trigger_skill_names(skill, instructions);
  if (names.empty()) return names;
  const std::vector<BotSkill> installed = list_installed_skills(bot);
  for (const std::string& name : names) {
    const bool found = std::any_of(installed.begin(), installed.end(),
                                   [&](const BotSkill& entry) { return entry.name == name; });
    if (!found) throw TriggerRefusal(std::string(kSkillNotEnabled));
  }
  return names;
}

std::string load_trigger_skill(const HeldFolder& bot, std::string_view name) {
  const std::lock_guard hold(skills_lock());
  try {
    const InstalledSkill skill = locate_installed_skill(bot, name);
    if (!skill.enabled) throw TriggerRefusal(std::string(kSkillNotEnabled));
    // Read through a scratch copy, so the skill passes the limits of a skill brought in (no
    // links, 200 entries, 2 MiB, a readable manifest) and its `SKILL.md` is the normal form.
    return preview_held_skill(skill.folder, name).markdown;
  } catch (const BotError&) {
    throw TriggerRefusal(std::string(kSkillNotEnabled));
  } catch (const NoFollowError&) {
    throw TriggerRefusal(std::string(kSkillNotEnabled));
  }
}

std::optional<AdmittedCheck> find_trigger_tool_record(const std::vector<AdmittedCheck>& checks,
                                                      std::string_view profile,
                                                      std::string_view bot,
                                                      std::string_view source_id,
                                                      uint64_t repository_id) {
  std::optional<AdmittedCheck> found;
  for (const AdmittedCheck& check : checks) {
    if (check.name != profile || check.bot != bot || check.source_id != source_id ||
        check.repository_id != repository_id) {
      continue;
    }
    if (found) return std::nullopt;
    found = check;
  }
  return found;
}

std::optional<AdmittedPublisher> find_admitted_publisher(
    const std::vector<AdmittedPublisher>& publishers, std::string_view bot,
    std::string_view source_id, uint64_t repository_id) {
  std::optional<AdmittedPublisher> found;
  for (const AdmittedPublisher& publisher : publishers) {
    if (publisher.bot != bot || publisher.source_id != source_id ||
        publisher.repository_id != repository_id) {
      continue;
    }
    if (found) return std::nullopt;
    found = publisher;
  }
  return found;
}

}  // namespace vesk::desktop::bots
