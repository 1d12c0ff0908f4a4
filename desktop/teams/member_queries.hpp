// The questions between members as the team map shows them: each question with what it shows
// now, waiting questions whose target waits for a person in its terminal standing out.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/agents/agent_status.hpp"
#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::teams {

enum class QueryDisplay { Waiting, NeedsYou, Answered, EndedWithoutAnswer };
VESK_JSON_UNIT_ENUM(QueryDisplay,
    .module("vesk_ide_lib::orchestration::member_queries")
    .doc(" What a question shows on the team's map.")
    .variants(VESK_UNIT(Waiting),
              VESK_UNIT(NeedsYou)
                  .doc(" Waiting, and the target waits for a person in its terminal."),
              VESK_UNIT(Answered), VESK_UNIT(EndedWithoutAnswer)))

struct QueryView {
  TeamQuery query;
  QueryDisplay display = QueryDisplay::Waiting;
  bool operator==(const QueryView&) const = default;
};
VESK_JSON_RECORD(QueryView,
    .module("vesk_ide_lib::orchestration::member_queries")
    .doc(" A question with what it shows now.")
    .fields(VESK_FIELD(query), VESK_FIELD(display)))

// The agent status a terminal session shows, or none (no such session, or no status known).
using SessionStatus = std::function<std::optional<core::agents::AgentStatus>(std::string_view)>;

// Every question of the worktree, oldest first, with its display. The members are read under
// the team lock; the session states after it is released.
std::vector<QueryView> member_queries(TeamService& service, std::string_view worktree,
                                      const SessionStatus& session_status);

}  // namespace vesk::desktop::teams
