#include "desktop/orchestration/tool_activity_kind.hpp"

#include <array>
#include <utility>

namespace vesk::desktop::orchestration {

std::string_view activity_kind_text(ActivityKind kind) {
  switch (kind) {
    case ActivityKind::Read: return "read";
    case ActivityKind::Search: return "search";
    case ActivityKind::Edit: return "edit";
    case ActivityKind::Command: return "command";
    case ActivityKind::Worker: return "worker";
    case ActivityKind::Review: return "review";
    case ActivityKind::Tool: return "tool";
  }
  return "tool";
}

ActivityKind tool_activity_kind(std::string_view tool_name) {
  using K = ActivityKind;
  static constexpr std::array<std::pair<std::string_view, ActivityKind>, 28> kTable{{
      {"Read", K::Read},
      {"WebFetch", K::Read},
      {"vesk_note_read", K::Read},
      {"vesk_team_read", K::Read},
      {"vesk_worker_read", K::Read},
      {"vesk_mcp_catalog", K::Read},
      {"Glob", K::Search},
      {"Grep", K::Search},
      {"WebSearch", K::Search},
      {"Edit", K::Edit},
      {"Write", K::Edit},
      {"MultiEdit", K::Edit},
      {"vesk_note_edit", K::Edit},
      {"vesk_note_write", K::Edit},
      {"Bash", K::Command},
      {"Shell", K::Command},
      {"vesk_run", K::Command},
      {"vesk_command_run", K::Command},
      {"vesk_ask", K::Worker},
      {"vesk_assign", K::Worker},
      {"vesk_member_add", K::Worker},
      {"vesk_member_ask", K::Worker},
      {"vesk_worker_start", K::Worker},
      {"vesk_worker_replace", K::Worker},
      {"vesk_check", K::Review},
      {"vesk_report", K::Review},
      {"vesk_worker_land", K::Review},
      {"vesk_request_access", K::Review},
  }};
  for (const auto& [name, kind] : kTable) {
    if (name == tool_name) return kind;
  }
  return K::Tool;
}

}  // namespace vesk::desktop::orchestration
