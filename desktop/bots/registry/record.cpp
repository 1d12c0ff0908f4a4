#include "desktop/bots/registry/record.hpp"

#include <algorithm>

#include "core/text/trim.hpp"

namespace vesk::desktop::bots {
namespace {

// Where `projects` stands in the positional form: after name, title, color, provider, model,
// approvalMode, team and defaultProjectId.
constexpr size_t kProjectsPosition = 8;

// Whether the settings text, already read as BotSettings, carries `projects`: the key in the
// object form, or an array long enough to reach its place.
bool has_projects(std::string_view text) {
  const core::json::Value value = core::json::parse(text);
  if (value.is_array()) return value.as_array().size() > kProjectsPosition;
  return value.is_object() && value.as_object().find("projects") != nullptr;
}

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
    if (!has_projects(text)) {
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
  const bool blank = core::text::trim(settings.name).empty();
  return BotSummary{std::string(id), blank ? std::string(id) : settings.name,
                    settings.color,  settings.provider,
                    settings.model,  settings.team};
}

}  // namespace vesk::desktop::bots
