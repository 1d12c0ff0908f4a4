// Sidebar icons: a small square picture for a project (local or SSH) or a saved remote host, kept
// in the app database's sidebar_icons table as the program's own PNG re-encoding and sent to the
// front end as padded Base64 text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/workspace/workspace_service.hpp"

namespace vesk::desktop::workspace {

enum class SidebarIconKind { Project, Host };
VESK_JSON_UNIT_ENUM(SidebarIconKind, .module("vesk_ide_lib::workspace::sidebar_icons")
                                         .variants(VESK_UNIT(Project), VESK_UNIT(Host)))

inline constexpr size_t kMaxIconIdsPerRead = 32;
inline constexpr size_t kMaxIconUploadText = 65'536;
inline constexpr size_t kMaxIconUploadBytes = 49'152;

// A project: a UUID (36 characters, either case) or "vesk-ssh-project:" and a UUID; a host: a
// UUID only.
bool valid_sidebar_target_id(SidebarIconKind kind, std::string_view id);

// The icons of the ids that have one, by id. More than 32 ids, or one of the wrong form, is
// refused ("Invalid sidebar icon request") before the database is read.
std::map<std::string, std::string> read_sidebar_icons(persistence::AppDatabase& db,
                                                      SidebarIconKind kind,
                                                      const std::vector<std::string>& ids);

// Stores the re-encoded picture of `data` (Base64 of a 96 x 96 PNG) and answers its Base64; null
// data removes the icon and answers none. Every refusal comes before any write.
std::optional<std::string> save_sidebar_icon(persistence::AppDatabase& db, SidebarIconKind kind,
                                             const std::string& id,
                                             const std::optional<std::string>& data);

void delete_sidebar_icon(persistence::AppDatabase& db, SidebarIconKind kind, std::string_view id);

// The icon of a removed project or host goes too; a failure is logged, never reported.
void remove_unused_sidebar_icon(WorkspaceService& service, SidebarIconKind kind,
                                std::string_view id);

// The body of `sidebar_icon_save`: the target must exist (a saved host, a local project or an
// SSH project of the saved checkouts), then `save_sidebar_icon`.
std::optional<std::string> sidebar_icon_save(WorkspaceService& service, SidebarIconKind kind,
                                             const std::string& id,
                                             const std::optional<std::string>& data);

}  // namespace vesk::desktop::workspace
