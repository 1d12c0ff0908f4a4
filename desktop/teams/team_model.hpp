// The records of the agent-team model: members of a worktree's team, the pairs that may talk,
// shared notes and their links, questions between members, the newest message of a member, the
// snapshot the team screen draws, and the description of a member to add. Each is described
// once here; that description is its JSON form for the front end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/agents/harness.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::teams {

namespace json = vesk::core::json;
using core::agents::HarnessId;

enum class TeamMemberKind { Agent, Bot };
VESK_JSON_UNIT_ENUM(TeamMemberKind,
    .module("vesk_ide_lib::team::team_model")
    .doc(" A CLI agent in a worktree, or a Vesk bot. A bot only orchestrates.")
    .variants(VESK_UNIT(Agent), VESK_UNIT(Bot)))

enum class TaskState { Pending, Running, Done, Failed, Cancelled };
VESK_JSON_UNIT_ENUM(TaskState,
    .module("vesk_ide_lib::team::team_model")
    .doc(" Where a member's task stands. A member with an orchestrator above it has one, and it "
         "starts pending.")
    .variants(VESK_UNIT(Pending), VESK_UNIT(Running), VESK_UNIT(Done), VESK_UNIT(Failed),
              VESK_UNIT(Cancelled)))

enum class DispatchState { Running, Stopped };
VESK_JSON_UNIT_ENUM(DispatchState,
    .module("vesk_ide_lib::team::team_model")
    .doc(" Whether a started worker is still in charge of its task. A stopped worker keeps its "
         "session for the record.")
    .variants(VESK_UNIT(Running), VESK_UNIT(Stopped)))

enum class QueryState { Waiting, Answered, EndedWithoutAnswer };
VESK_JSON_UNIT_ENUM(QueryState,
    .module("vesk_ide_lib::team::team_model")
    .doc(" Where a question between two members stands. A question is answered by a report of its "
         "target that carries the\n question's mark; one that ends without an answer is kept with "
         "that state, never removed.")
    .variants(VESK_UNIT(Waiting), VESK_UNIT(Answered), VESK_UNIT(EndedWithoutAnswer)))

// The stored text of each state: its JSON form.
std::string_view kind_text(TeamMemberKind kind);
std::string_view task_state_text(TaskState state);
std::string_view dispatch_state_text(DispatchState state);
std::string_view query_state_text(QueryState state);
// The state whose text is exactly `text` (case-sensitive), or none.
std::optional<TeamMemberKind> parse_member_kind(std::string_view text);
std::optional<TaskState> parse_task_state(std::string_view text);
std::optional<DispatchState> parse_dispatch_state(std::string_view text);
std::optional<QueryState> parse_query_state(std::string_view text);

struct TeamLastMessage {
  std::string id;
  std::string kind;
  std::string body;
  uint32_t created_at = 0;
  bool operator==(const TeamLastMessage&) const = default;
};
VESK_JSON_RECORD(TeamLastMessage,
    .module("vesk_ide_lib::team::team_model")
    .doc(" The newest message kept for a member, as the screen shows it. The kind is the stored "
         "text.")
    .fields(VESK_FIELD(id).doc(" The message's id. A turn's summary is kept by it, so the screen "
                               "can ask for the changes of the turn behind a report."),
            VESK_FIELD(kind), VESK_FIELD(body),
            VESK_FIELD(created_at).doc(" When the message was kept.")))

struct TeamMember {
  std::string id;
  std::string worktree;
  TeamMemberKind kind = TeamMemberKind::Agent;
  std::string role;
  std::optional<HarnessId> harness;
  std::optional<std::string> bot_id;
  std::optional<std::string> parent_id;
  bool orchestrator = false;
  std::string task;
  std::string acceptance;
  std::optional<TaskState> task_state;
  std::vector<std::string> depends_on;
  std::optional<DispatchState> dispatch_state;
  std::optional<std::string> execution_worktree;
  std::optional<std::string> session_id;
  bool expanded = false;
  std::optional<std::string> worker_state;
  std::optional<TeamLastMessage> last_message;
  bool start_when_released = false;
  bool operator==(const TeamMember&) const = default;
};
// clang-format off
VESK_JSON_RECORD(TeamMember,
    .module("vesk_ide_lib::team::team_model")
    .fields(
        VESK_FIELD(id),
        VESK_FIELD(worktree)
            .doc(" The absolute path of the worktree whose team this member is in. It stays when "
                 "the session\n closes, so a session restored later goes back there."),
        VESK_FIELD(kind),
        VESK_FIELD(role),
        VESK_FIELD(harness)
            .doc(" The agent's harness. Only agents have one, and a member has none until its "
                 "first worker starts."),
        VESK_FIELD(bot_id).doc(" The Vesk bot. Only bots have one."),
        VESK_FIELD(parent_id)
            .doc(" The orchestrator this member answers to. None means it is the root of a tree."),
        VESK_FIELD(orchestrator).doc(" Whether it may have members under it. A bot always is."),
        VESK_FIELD(task)
            .doc(" Only a member with an orchestrator has a task and a \"done when\" line; "
                 "otherwise both are empty."),
        VESK_FIELD(acceptance),
        VESK_FIELD(task_state)
            .doc(" Where the task stands. Only a member with a task has one."),
        VESK_FIELD(depends_on)
            .doc(" The members whose tasks must be done before this one starts. All are in this "
                 "member's worktree."),
        VESK_FIELD(dispatch_state)
            .doc(" Whether a worker of this member is running, or was stopped. None before its "
                 "first worker starts."),
        VESK_FIELD(execution_worktree)
            .doc(" The worktree the worker works in, when it is not the team's own: a worker "
                 "started in a new worktree."),
        VESK_FIELD(session_id)
            .doc(" The terminal session the agent runs in. Only agents have one. It is kept after "
                 "the session ends,\n because Resume finds the conversation through it."),
        VESK_FIELD(expanded)
            .doc(" Whether the member's branch is open in the team tree. A new root starts open; "
                 "every other new member\n starts closed."),
        VESK_FIELD(worker_state)
            .doc(" The state of the worker this member is, when a worker of it has started. Not "
                 "stored; the\n orchestration fills it from the member's reports and its "
                 "process."),
        VESK_FIELD(last_message)
            .doc(" The newest message kept for this member. Only the snapshot fills it."),
        VESK_FIELD(start_when_released)
            .doc(" Whether the member's worker starts only once its team is released. Kept in "
                 "the model; not sent to the screen.")
            .never_read().never_written()))
// clang-format on

// A permission for two members to talk, kept once with the lower id in `a` (make_team_pair).
struct TeamPair {
  std::string a;
  std::string b;
  bool operator==(const TeamPair&) const = default;
};
VESK_JSON_RECORD(TeamPair,
    .module("vesk_ide_lib::team::team_model")
    .doc(" A permission for two members to talk. Stored once, with the lower id first.")
    .fields(VESK_FIELD(a), VESK_FIELD(b)))

// The pair of two ids in either order: the lower by bytes (a prefix before the longer id) in `a`.
TeamPair make_team_pair(std::string_view x, std::string_view y);

struct TeamNote {
  std::string worktree;
  std::string name;
  std::string body;
  bool operator==(const TeamNote&) const = default;
};
VESK_JSON_RECORD(TeamNote,
    .module("vesk_ide_lib::team::team_model")
    .doc(" A note a team shares, as `team_notes` keeps it: its worktree, its name and its text.")
    .fields(VESK_FIELD(worktree).doc(" The worktree whose team the note belongs to."),
            VESK_FIELD(name), VESK_FIELD(body)))

struct TeamNoteLink {
  std::string worktree;
  std::string note;
  std::string member_id;
  bool operator==(const TeamNoteLink&) const = default;
};
VESK_JSON_RECORD(TeamNoteLink,
    .module("vesk_ide_lib::team::team_model")
    .doc(" A note linked to a member of its worktree's team: the member gets the note as context.")
    .fields(VESK_FIELD(worktree), VESK_FIELD(note), VESK_FIELD(member_id)))

struct TeamSnapshot {
  std::vector<TeamMember> members;
  std::vector<TeamPair> pairs;
  std::vector<TeamNote> notes;
  std::vector<TeamNoteLink> note_links;
  bool operator==(const TeamSnapshot&) const = default;
};
VESK_JSON_RECORD(TeamSnapshot,
    .module("vesk_ide_lib::team::team_model")
    .doc(" Every worktree's members, lines and notes, in the order they were made. The screen "
         "filters by worktree.")
    .fields(VESK_FIELD(members), VESK_FIELD(pairs), VESK_FIELD(notes),
            VESK_FIELD(note_links)
                .doc(" The links between notes and members, in every worktree.")))

struct TeamQuery {
  std::string id;
  std::string worktree;
  std::string asker_id;
  std::string target_id;
  QueryState state = QueryState::Waiting;
  std::string question;
  std::optional<std::string> answer;
  bool report_asked = false;
  int64_t created_at = 0;
  std::optional<int64_t> answered_at;
  bool operator==(const TeamQuery&) const = default;
};
VESK_JSON_RECORD(TeamQuery,
    .module("vesk_ide_lib::team::team_model")
    .doc(" A question one member asks another, with its state and, once it is answered, the "
         "answer's text. Questions kept\n before this record existed stay in the exchanges, with "
         "no query.")
    .fields(VESK_FIELD(id), VESK_FIELD(worktree), VESK_FIELD(asker_id), VESK_FIELD(target_id),
            VESK_FIELD(state), VESK_FIELD(question), VESK_FIELD(answer),
            VESK_FIELD(report_asked)
                .doc(" Whether the target was asked, once, for its report after its turn ended "
                     "without one."),
            VESK_FIELD(created_at), VESK_FIELD(answered_at)))

namespace new_member {
struct Agent {
  std::string role;
  std::optional<HarnessId> harness;
  std::optional<std::string> parent_id;
  bool orchestrator = false;
  std::string task;
  std::string acceptance;
  std::vector<std::string> depends_on;
  std::string worktree;
  std::optional<std::string> session_id;
  // Set only when orchestration builds a batch; never read from or written to JSON.
  std::optional<std::string> key;
  bool start_when_released = false;
  bool operator==(const Agent&) const = default;
};
struct Bot {
  std::string bot_id;
  std::string role;
  std::string worktree;
  bool operator==(const Bot&) const = default;
};
}  // namespace new_member

struct NewTeamMember : std::variant<new_member::Agent, new_member::Bot> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(NewTeamMember,
    .module("vesk_ide_lib::team::team_model")
    .doc(" A member to add, in the worktree it joins. An agent may start under an orchestrator of "
         "that worktree;\n a bot is always an orchestrator and never under one.")
    .field_rename(json::Rename::Camel)
    .tag("kind")
    .object_contents()
    .variants(
        VESK_STRUCT_ALT(new_member::Agent,
            VESK_FIELD(role),
            VESK_FIELD(harness).defaulted()
                .doc(" None for a member that will be given a task and started later."),
            VESK_FIELD(parent_id).defaulted(),
            VESK_FIELD(orchestrator),
            VESK_FIELD(task),
            VESK_FIELD(acceptance),
            VESK_FIELD(depends_on).doc(" The members this one waits for, in the same worktree."),
            VESK_FIELD(worktree).doc(" The absolute path of the worktree the agent works in."),
            VESK_FIELD(session_id).defaulted()
                .doc(" The terminal session the screen opened for the agent in `worktree`."),
            VESK_FIELD(key)
                .doc(" A name for this member within one `add_members` batch, so another member "
                     "of the batch can wait for it.\n Not sent to the screen.")
                .never_read().never_written(),
            VESK_FIELD(start_when_released)
                .doc(" Whether the worker starts only once the team is released. Not sent to the "
                     "screen.")
                .never_read().never_written()),
        VESK_STRUCT_ALT(new_member::Bot,
            VESK_FIELD(bot_id),
            VESK_FIELD(role).doc(" The bot's name in the team."),
            VESK_FIELD(worktree)
                .doc(" The absolute path of the worktree whose team the bot joins."))))
// clang-format on

}  // namespace vesk::desktop::teams
