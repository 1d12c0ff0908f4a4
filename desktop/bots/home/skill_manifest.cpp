#include "desktop/bots/home/skill_manifest.hpp"

#include "core/files/text.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/git/text_lines.hpp"
#include "core/json/json.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/home/skill_staging.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

using core::text::trim;
using core::text::trim_end;

bool is_fence(std::string_view line) {
  return trim_end(line) == "---";
}

std::string unquoted(std::string_view value) {
  if (value == ">" || value == "|" || value == ">-" || value == "|-") return {};
  if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                            (value.front() == '\'' && value.back() == '\''))) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

}  // namespace

bool is_valid_skill_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

FrontMatter parse_front_matter(std::string_view text) {
  const std::vector<std::string_view> lines = core::git::split_lines(text);
  FrontMatter none{{}, std::string(text)};
  if (lines.empty() || !is_fence(lines[0])) return none;
  FrontMatter parsed;
  size_t index = 1;
  for (; index < lines.size() && !is_fence(lines[index]); ++index) {
    const std::string_view line = lines[index];
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      if (parsed.entries.empty()) continue;
      std::string& value = parsed.entries.back().second;
      if (!value.empty()) value += ' ';
      value += trim(line);
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    parsed.entries.emplace_back(std::string(trim(line.substr(0, colon))),
                                unquoted(trim(line.substr(colon + 1))));
  }
  if (index == lines.size()) return none;
  for (size_t i = index + 1; i < lines.size(); ++i) {
    if (i > index + 1) parsed.body += '\n';
    parsed.body += lines[i];
  }
  parsed.body += '\n';
  return parsed;
}

std::optional<std::string> front_matter_value(const std::vector<FrontMatterEntry>& entries,
                                              std::string_view key) {
  for (const auto& [k, value] : entries) {
    if (k == key) return value.empty() ? std::nullopt : std::optional<std::string>(value);
  }
  return std::nullopt;
}

std::string skill_manifest_text(const SkillManifest& manifest) {
  return "---\nname: " + manifest.name +
         "\ndescription: " + core::json::to_string(manifest.description) + "\n---\n" +
         manifest.body;
}

std::string read_skill_markdown(const HeldFolder& folder) {
  try {
    return read_text_no_follow(folder, kSkillFile, kSkillByteLimit);
  } catch (const NoFollowError& e) {
    if (e.kind() == NoFollowError::Kind::TooLarge) throw BotError(BotError::Kind::SkillTooLarge);
    throw_skill_folder_failure(e);
  }
}

SkillManifest read_skill_manifest(const HeldFolder& folder,
                                  std::optional<std::string_view> fallback_name) {
  FrontMatter parsed = parse_front_matter(read_skill_markdown(folder));
  SkillManifest manifest;
  if (auto name = front_matter_value(parsed.entries, "name")) {
    manifest.name = std::move(*name);
  } else if (fallback_name) {
    manifest.name = core::fs::to_lossy_utf8(*fallback_name);
  }
  manifest.description = front_matter_value(parsed.entries, "description").value_or("");
  const size_t characters = core::files::scalar_count(manifest.description);
  if (!is_valid_skill_name(manifest.name) || characters < 1 ||
      characters > kSkillDescriptionLimit) {
    throw BotError(BotError::Kind::NotASkill);
  }
  manifest.body = std::move(parsed.body);
  return manifest;
}

void write_skill_manifest(const HeldFolder& folder, const SkillManifest& manifest) {
  try {
    replace_file_no_follow(folder, kSkillFile, skill_manifest_text(manifest));
  } catch (const NoFollowError& e) {
    throw_skill_folder_failure(e);
  }
}

}  // namespace vesk::desktop::bots
