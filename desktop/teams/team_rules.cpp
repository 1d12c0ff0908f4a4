#include "desktop/teams/team_rules.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "desktop/teams/team_error.hpp"

namespace vesk::desktop::teams {
namespace {

using Kind = TeamError::Kind;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool is_canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_lower_hex(text[i])) return false;
  }
  return true;
}

bool has_dot_dot_component(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The trimmed text when it counts `min` to `max` characters, else the error of `kind`.
std::string trimmed_within(std::string_view text, size_t min, size_t max, Kind kind) {
  std::string trimmed = trim_team_text(text);
  size_t count = count_characters(trimmed);
  if (count < min || count > max) throw TeamError::of(kind);
  return trimmed;
}

}  // namespace

std::string trim_team_text(std::string_view text) {
  return std::string(core::text::trim(text));
}

size_t count_characters(std::string_view text) {
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    core::text::next_code_point(text, pos);
    ++count;
  }
  return count;
}

namespace {
// A role or a note name shows in the team map, in prompts and in log lines: a control character,
// a line separator or a bidirectional control would hide part of it or fake another line.
void check_name_characters(std::string_view name) {
  if (core::text::has_hidden_name_character(name)) throw TeamError::of(Kind::HiddenNameCharacter);
}
}  // namespace

std::string validate_role(std::string_view role) {
  std::string trimmed = trimmed_within(role, 1, 40, Kind::InvalidRole);
  check_name_characters(trimmed);
  return trimmed;
}

std::string validate_task_text(std::string_view text) {
  return trimmed_within(text, 0, 2000, Kind::TaskTooLong);
}

void validate_bot_id(std::string_view bot_id) {
  bool ok = !bot_id.empty() && bot_id.size() <= 64 &&
            std::all_of(bot_id.begin(), bot_id.end(), [](char c) {
              return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
            });
  if (!ok) throw TeamError::of(Kind::InvalidBotId);
}

void validate_worktree(std::string_view worktree) {
  constexpr std::string_view kRemoteScheme = "vesk-ssh:";
  constexpr std::string_view kRemotePrefix = "vesk-ssh://";
  bool ok = false;
  if (worktree.starts_with(kRemoteScheme)) {
    ok = worktree.starts_with(kRemotePrefix) &&
         is_canonical_uuid(worktree.substr(kRemotePrefix.size()));
  } else {
    ok = worktree.starts_with('/') && !has_dot_dot_component(worktree);
  }
  if (!ok) throw TeamError::of(Kind::InvalidWorktree);
}

void validate_session_id(std::string_view session_id) {
  bool ok = !session_id.empty() && session_id.size() <= 128 &&
            std::all_of(session_id.begin(), session_id.end(), [](char c) {
              return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
            });
  if (!ok) throw TeamError::of(Kind::InvalidSessionId);
}

std::string validate_member_key(std::string_view key) {
  return trimmed_within(key, 1, 60, Kind::InvalidKey);
}

std::string validate_message_text(std::string_view text) {
  return trimmed_within(text, 1, 8000, Kind::InvalidMessageText);
}

std::string validate_role_prompt(std::string_view prompt) {
  return trimmed_within(prompt, 1, 4000, Kind::InvalidRolePrompt);
}

std::string validate_note(std::string_view name, std::string_view text) {
  std::string trimmed = trim_team_text(name);
  check_name_characters(trimmed);
  size_t count = count_characters(trimmed);
  if (count < 1 || count > 60 || count_characters(text) > 20000) {
    throw TeamError::of(Kind::InvalidNote);
  }
  return trimmed;
}

const TeamMember* find_member(const std::vector<TeamMember>& members, std::string_view id) {
  for (const TeamMember& member : members) {
    if (member.id == id) return &member;
  }
  return nullptr;
}

const TeamMember& require_member(const std::vector<TeamMember>& members, std::string_view id) {
  const TeamMember* member = find_member(members, id);
  if (member == nullptr) throw TeamError::unknown_member(id);
  return *member;
}

std::vector<std::string> ancestor_ids(const std::vector<TeamMember>& members,
                                      const TeamMember& member) {
  std::vector<std::string> chain;
  std::optional<std::string> current = member.parent_id;
  for (size_t steps = 0; current && steps < members.size(); ++steps) {
    chain.push_back(*current);
    const TeamMember* next = find_member(members, *current);
    if (next == nullptr) break;
    current = next->parent_id;
  }
  return chain;
}

bool has_ancestor(const std::vector<TeamMember>& members, const TeamMember& member,
                  std::string_view id) {
  std::vector<std::string> chain = ancestor_ids(members, member);
  return std::find(chain.begin(), chain.end(), id) != chain.end();
}

void check_session_free(const std::vector<TeamMember>& members, std::string_view session_id,
                        const std::optional<std::string>& own_id) {
  for (const TeamMember& member : members) {
    if (own_id && member.id == *own_id) continue;
    if (member.session_id && *member.session_id == session_id) {
      throw TeamError::of(Kind::SessionTaken);
    }
  }
}

void validate_new_parent(const std::vector<TeamMember>& members, const TeamMember& member,
                         std::string_view parent_id) {
  if (member.kind == TeamMemberKind::Bot) throw TeamError::of(Kind::BotUnderOrchestrator);
  const TeamMember& parent = require_member(members, parent_id);
  if (parent.id == member.id) throw TeamError::of(Kind::SelfReference);
  if (parent.worktree != member.worktree) throw TeamError::of(Kind::DifferentWorktrees);
  if (!parent.orchestrator) throw TeamError::of(Kind::ParentNotOrchestrator);
  if (has_ancestor(members, parent, member.id)) throw TeamError::of(Kind::ParentCycle);
}

void validate_dependencies(const std::vector<TeamMember>& members, std::string_view member_id,
                           std::string_view worktree, const std::vector<std::string>& depends_on,
                           const std::vector<DependencyEdge>& edges) {
  std::unordered_map<std::string_view, std::vector<std::string_view>> leads_to;
  for (const DependencyEdge& edge : edges) leads_to[edge.from].push_back(edge.to);
  // What one dependency reaches without meeting the member, no later one reaches it through
  // either, so the members seen are shared by the walks.
  std::unordered_set<std::string_view> visited;
  for (const std::string& id : depends_on) {
    const TeamMember& target = require_member(members, id);
    if (target.id == member_id) throw TeamError::of(Kind::DependencyCycle);
    if (target.worktree != worktree) throw TeamError::of(Kind::DependencyOtherWorktree);
    if (!visited.insert(target.id).second) continue;
    std::vector<std::string_view> pending{target.id};
    while (!pending.empty()) {
      const std::string_view current = pending.back();
      pending.pop_back();
      const auto next = leads_to.find(current);
      if (next == leads_to.end()) continue;
      for (const std::string_view to : next->second) {
        if (to == member_id) throw TeamError::of(Kind::DependencyCycle);
        if (visited.insert(to).second) pending.push_back(to);
      }
    }
  }
}

}  // namespace vesk::desktop::teams
