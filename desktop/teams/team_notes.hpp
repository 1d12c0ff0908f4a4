// The shared knowledge of teams: notes of one worktree's team, their links to members, and the
// roles shared by all worktrees. Note and role names compare and order without regard to ASCII
// case. Each operation runs one statement under the app database lock; callers that check and
// then write hold the team lock around their calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::teams {

using persistence::AppDatabase;

// All notes, by worktree and name.
std::vector<TeamNote> load_team_notes(AppDatabase& database);
// All links, by worktree, note and member id.
std::vector<TeamNoteLink> load_note_links(AppDatabase& database);
// All roles as (name, prompt), by name.
std::vector<std::pair<std::string, std::string>> list_team_roles(AppDatabase& database);
std::vector<std::string> list_note_names(AppDatabase& database, std::string_view worktree);
std::optional<std::string> read_team_note(AppDatabase& database, std::string_view worktree,
                                          std::string_view name);
std::optional<std::string> read_role_prompt(AppDatabase& database, std::string_view name);
std::vector<std::string> list_member_notes(AppDatabase& database, std::string_view member_id);
std::vector<std::string> list_note_members(AppDatabase& database, std::string_view worktree,
                                           std::string_view note);

// Inserts the note, or replaces the text of the note of that name (keeping its spelling).
void upsert_team_note(AppDatabase& database, std::string_view worktree, std::string_view name,
                      std::string_view content);
void upsert_team_role(AppDatabase& database, std::string_view name, std::string_view prompt);
// An existing link is left as it is.
void link_note_member(AppDatabase& database, std::string_view worktree, std::string_view note,
                      std::string_view member_id);
// Each answers whether a row was deleted.
bool delete_team_note(AppDatabase& database, std::string_view worktree, std::string_view name);
bool delete_team_role(AppDatabase& database, std::string_view name);
bool unlink_note_member(AppDatabase& database, std::string_view worktree, std::string_view note,
                        std::string_view member_id);

// Under the team lock: checks the note, then saves it only when the stored text is `expected`
// (none: only when there is no such note). Answers whether it saved.
bool save_note_if_unchanged(TeamService& service, std::string_view worktree,
                            std::string_view name, const std::optional<std::string>& expected,
                            std::string_view text);

}  // namespace vesk::desktop::teams
