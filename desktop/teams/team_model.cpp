#include "desktop/teams/team_model.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace vesk::desktop::teams {
namespace {

template <class E, size_t N>
std::optional<E> parse_exact(const std::array<std::pair<E, std::string_view>, N>& table,
                             std::string_view text) {
  for (const auto& [value, name] : table) {
    if (name == text) return value;
  }
  return std::nullopt;
}

template <class E, size_t N>
std::string_view text_of(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [candidate, name] : table) {
    if (candidate == value) return name;
  }
  return {};
}

constexpr std::array<std::pair<TeamMemberKind, std::string_view>, 2> kKinds = {{
    {TeamMemberKind::Agent, "agent"},
    {TeamMemberKind::Bot, "bot"},
}};
constexpr std::array<std::pair<TaskState, std::string_view>, 5> kTaskStates = {{
    {TaskState::Pending, "pending"},
    {TaskState::Running, "running"},
    {TaskState::Done, "done"},
    {TaskState::Failed, "failed"},
    {TaskState::Cancelled, "cancelled"},
}};
constexpr std::array<std::pair<DispatchState, std::string_view>, 2> kDispatchStates = {{
    {DispatchState::Running, "running"},
    {DispatchState::Stopped, "stopped"},
}};
constexpr std::array<std::pair<QueryState, std::string_view>, 3> kQueryStates = {{
    {QueryState::Waiting, "waiting"},
    {QueryState::Answered, "answered"},
    {QueryState::EndedWithoutAnswer, "endedWithoutAnswer"},
}};

}  // namespace

std::string_view kind_text(TeamMemberKind kind) { return text_of(kKinds, kind); }
std::string_view task_state_text(TaskState state) { return text_of(kTaskStates, state); }
std::string_view dispatch_state_text(DispatchState state) {
  return text_of(kDispatchStates, state);
}
std::string_view query_state_text(QueryState state) { return text_of(kQueryStates, state); }

std::optional<TeamMemberKind> parse_member_kind(std::string_view text) {
  return parse_exact(kKinds, text);
}
std::optional<TaskState> parse_task_state(std::string_view text) {
  return parse_exact(kTaskStates, text);
}
std::optional<DispatchState> parse_dispatch_state(std::string_view text) {
  return parse_exact(kDispatchStates, text);
}
std::optional<QueryState> parse_query_state(std::string_view text) {
  return parse_exact(kQueryStates, text);
}

TeamPair make_team_pair(std::string_view x, std::string_view y) {
  // string_view compares bytes as unsigned char and puts a prefix first.
  if (y < x) std::swap(x, y);
  return TeamPair{std::string(x), std::string(y)};
}

}  // namespace vesk::desktop::teams
