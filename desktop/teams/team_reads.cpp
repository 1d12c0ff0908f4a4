#include "desktop/teams/team_reads.hpp"

#include <array>

namespace vesk::desktop::teams {
namespace {

namespace sqlite = core::sqlite;

constexpr std::array<std::pair<MessageKind, std::string_view>, 6> kMessageKinds = {{
    {MessageKind::Done, "done"},
    {MessageKind::Failed, "failed"},
    {MessageKind::NoReport, "noReport"},
    {MessageKind::NeedsYou, "needsYou"},
    {MessageKind::Question, "question"},
    {MessageKind::Answer, "answer"},
}};

constexpr std::string_view kQueryColumns =
    "SELECT id, worktree, asker_id, target_id, state, question, answer, report_asked, created_at, "
    "answered_at FROM team_queries ";

TeamQuery read_query_row(const sqlite::Statement& row) {
  std::string state = row.text(4);
  TeamQuery query;
  query.id = row.text(0);
  query.worktree = row.text(1);
  query.asker_id = row.text(2);
  query.target_id = row.text(3);
  std::optional<QueryState> parsed = parse_query_state(state);
  if (!parsed) fail_column_value(4);
  query.state = *parsed;
  query.question = row.text(5);
  query.answer = row.optional_text(6);
  query.report_asked = row.int64(7) == 1;
  query.created_at = row.int64(8);
  query.answered_at = row.optional_int64(9);
  return query;
}

std::vector<TeamQuery> list_queries(persistence::AppDatabase& database, std::string_view where,
                                    std::string_view value) {
  return run_team_transaction(database, [&](sqlite::Connection& connection) {
    sqlite::Statement rows = connection.prepare(std::string(kQueryColumns) + std::string(where) +
                                                " ORDER BY created_at, rowid");
    rows.bind(1, value);
    std::vector<TeamQuery> queries;
    while (rows.step()) queries.push_back(read_query_row(rows));
    return queries;
  });
}

std::string placeholders(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
  return text;
}

}  // namespace

std::string_view message_kind_text(MessageKind kind) {
  for (const auto& [value, name] : kMessageKinds) {
    if (value == kind) return name;
  }
  return {};
}

std::optional<MessageKind> parse_message_kind(std::string_view text) {
  for (const auto& [value, name] : kMessageKinds) {
    if (name == text) return value;
  }
  return std::nullopt;
}

TeamMessage read_message_row(const sqlite::Statement& row) {
  std::string kind = row.text(2);
  TeamMessage message;
  message.id = row.text(0);
  message.member_id = row.text(1);
  std::optional<MessageKind> parsed = parse_message_kind(kind);
  if (!parsed) fail_column_value(2);
  message.kind = *parsed;
  message.body = row.text(3);
  message.created_at = row.int64(4);
  return message;
}

std::optional<TeamQuery> read_team_query(persistence::AppDatabase& database, std::string_view id) {
  return run_team_transaction(database, [&](sqlite::Connection& connection) {
    sqlite::Statement row = connection.prepare(std::string(kQueryColumns) + "WHERE id = ?1");
    row.bind(1, id);
    std::optional<TeamQuery> query;
    if (row.step()) query = read_query_row(row);
    return query;
  });
}

std::vector<TeamQuery> list_waiting_queries(persistence::AppDatabase& database,
                                            std::string_view member_id) {
  return list_queries(database, "WHERE target_id = ?1 AND state = 'waiting'", member_id);
}

std::vector<TeamQuery> list_worktree_queries(persistence::AppDatabase& database,
                                             std::string_view worktree) {
  return list_queries(database, "WHERE worktree = ?1", worktree);
}

std::vector<TeamMessage> take_unread_member_messages(
    persistence::AppDatabase& database, const std::vector<std::string>& orchestrators) {
  return run_team_transaction(database, [&](sqlite::Connection& connection) {
    std::vector<TeamMessage> messages;
    if (orchestrators.empty()) return messages;
    std::string list = placeholders(orchestrators.size());
    sqlite::Statement rows = connection.prepare(
        "SELECT m.id, m.member_id, m.kind, m.body, m.created_at "
        "FROM team_messages m JOIN team_members t ON t.id = m.member_id "
        "WHERE m.unread = 1 AND t.parent_id IN (" + list + ") "
        "ORDER BY m.created_at, m.rowid");
    sqlite::Statement mark = connection.prepare(
        "UPDATE team_messages SET unread = 0 "
        "WHERE unread = 1 AND member_id IN (SELECT id FROM team_members WHERE parent_id IN (" +
        list + "))");
    for (size_t i = 0; i < orchestrators.size(); ++i) {
      rows.bind(static_cast<int>(i + 1), orchestrators[i]);
      mark.bind(static_cast<int>(i + 1), orchestrators[i]);
    }
    while (rows.step()) messages.push_back(read_message_row(rows));
    mark.execute();
    return messages;
  });
}

std::vector<std::pair<std::string, std::optional<MessageKind>>> load_thread_worker_states(
    persistence::AppDatabase& database, std::string_view origin) {
  return run_team_transaction(database, [&](sqlite::Connection& connection) {
    sqlite::Statement rows = connection.prepare(
        "SELECT t.id, (SELECT m.kind FROM team_messages m "
        "   WHERE m.member_id = t.id AND m.kind IN ('done', 'failed', 'noReport', 'needsYou') "
        "     AND ((m.work_item_id = coalesce(t.work_item_id, t.id) "
        "           AND m.report_origin = t.notify_session AND m.report_session = t.session_id) "
        "          OR (m.work_item_id IS NULL AND t.work_item_id IS NULL)) "
        "   ORDER BY m.created_at DESC, m.rowid DESC LIMIT 1) "
        "FROM team_members t "
        "WHERE t.notify_session = ?1 AND t.dispatch_state IS NOT NULL "
        "  AND t.task_state IS NOT NULL AND t.task_state <> 'pending' "
        "ORDER BY t.rowid");
    rows.bind(1, origin);
    std::vector<std::pair<std::string, std::optional<MessageKind>>> states;
    while (rows.step()) {
      std::optional<std::string> kind = rows.optional_text(1);
      std::optional<MessageKind> parsed = kind ? parse_message_kind(*kind) : std::nullopt;
      states.emplace_back(rows.text(0), parsed);
    }
    return states;
  });
}

std::vector<std::pair<std::optional<MessageKind>, TeamMember>> load_thread_workers(
    TeamService& service, std::string_view origin) {
  auto team_lock = service.lock_team();
  auto states = load_thread_worker_states(service.database(), origin);
  std::vector<TeamMember> members = load_team_members(service.database());
  std::vector<std::pair<std::optional<MessageKind>, TeamMember>> workers;
  for (auto& [id, kind] : states) {
    for (const TeamMember& member : members) {
      if (member.id == id) {
        workers.emplace_back(kind, member);
        break;
      }
    }
  }
  return workers;
}

std::map<std::string, TeamLastMessage, std::less<>> load_last_messages(
    persistence::AppDatabase& database) {
  return run_team_statements(database, [](sqlite::Connection& connection) {
    sqlite::Statement rows = connection.prepare(
        "SELECT member_id, id, kind, body, created_at FROM ("
        "SELECT member_id, id, kind, body, created_at, "
        "ROW_NUMBER() OVER (PARTITION BY member_id ORDER BY created_at DESC, rowid DESC) "
        "AS newest FROM team_messages) WHERE newest = 1");
    std::map<std::string, TeamLastMessage, std::less<>> newest;
    while (rows.step()) {
      newest[rows.text(0)] =
          TeamLastMessage{rows.text(1), rows.text(2), rows.text(3), rows.uint32(4)};
    }
    return newest;
  });
}

}  // namespace vesk::desktop::teams
