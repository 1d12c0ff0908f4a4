#include "desktop/bots/registry/record.hpp"

#include <algorithm>

#include "core/files/text.hpp"

namespace vesk::desktop::bots {
namespace {

// A second, narrow reading of the same text: whether it carries `projects` with a value.
struct ProjectMarker {
  std::optional<core::json::Value> projects;
};
// clang-format off
VESK_JSON_RECORD(ProjectMarker, .module("vesk_ide_lib::bots::bot_folder")
    .fields(VESK_FIELD(projects).defaulted()))
// clang-format on

void add_missing(std::vector<Grant>& projects, const std::vector<Grant>& older) {
  for (const Grant& grant : older) {
    const bool known = std::any_of(projects.begin(), projects.end(),
                                   [&](const Grant& g) { return g.id == grant.id; });
    if (!known) projects.push_back(grant);
  }
}

}  // namespace

BotSettings parse_bot_json(std::string_view text) {
  BotSettings settings = core::json::from_str<BotSettings>(text);
  if (!settings.repos.empty() || !settings.workers.empty()) {
    // Files written before `projects` existed keep their grants; a file that has `projects`
    // has moved them already.
    if (!core::json::from_str<ProjectMarker>(text).projects) {
      add_missing(settings.projects, settings.repos);
      add_missing(settings.projects, settings.workers);
    }
  }
  settings.repos.clear();
  settings.workers.clear();
  return settings;
}

std::string bot_json_text(const BotSettings& settings) {
  return core::json::to_string_pretty(settings);
}

BotSummary bot_summary(std::string_view id, const BotSettings& settings) {
  const bool blank = core::files::trim(settings.name).empty();
  return BotSummary{std::string(id), blank ? std::string(id) : settings.name,
                    settings.color,  settings.provider,
                    settings.model,  settings.team};
}

}  // namespace vesk::desktop::bots
