#include "desktop/workspace/sidebar_icons.hpp"

#include "core/text/base64.hpp"
#include "desktop/log/log.hpp"
#include "desktop/workspace/sidebar_icon_image.hpp"
#include "desktop/workspace/workspace_errors.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::workspace {
namespace {

constexpr std::string_view kLogTarget = "vesk_ide_lib::workspace::sidebar_icons";

std::string_view kind_word(SidebarIconKind kind) {
  return kind == SidebarIconKind::Project ? "project" : "host";
}

AppError invalid_image() {
  return AppError::change_refused("Invalid square project or host image");
}

}  // namespace

bool valid_sidebar_target_id(SidebarIconKind kind, std::string_view id) {
  if (kind == SidebarIconKind::Project && is_ssh_project_id(id)) {
    return is_uuid_text(id.substr(kSshProjectPrefix.size()));
  }
  return is_uuid_text(id);
}

std::map<std::string, std::string> read_sidebar_icons(persistence::AppDatabase& db,
                                                      SidebarIconKind kind,
                                                      const std::vector<std::string>& ids) {
  if (ids.size() > kMaxIconIdsPerRead) {
    throw AppError::change_refused("Invalid sidebar icon request");
  }
  for (const std::string& id : ids) {
    if (!valid_sidebar_target_id(kind, id)) {
      throw AppError::change_refused("Invalid sidebar icon request");
    }
  }
  return db.run([&](core::sqlite::Connection& c) {
    std::map<std::string, std::string> icons;
    core::sqlite::Statement row =
        c.prepare("SELECT png FROM sidebar_icons WHERE kind = ?1 AND target_id = ?2");
    for (const std::string& id : ids) {
      row.reset();
      row.bind_all(kind_word(kind), id);
      if (!row.step()) continue;
      const std::vector<uint8_t> png = row.blob(0);
      icons.insert_or_assign(id, core::text::encode_base64(std::string_view(
                                     reinterpret_cast<const char*>(png.data()), png.size())));
    }
    return icons;
  });
}

std::optional<std::string> save_sidebar_icon(persistence::AppDatabase& db, SidebarIconKind kind,
                                             const std::string& id,
                                             const std::optional<std::string>& data) {
  if (!valid_sidebar_target_id(kind, id)) {
    throw AppError::change_refused("Invalid sidebar icon target");
  }
  if (!data) {
    delete_sidebar_icon(db, kind, id);
    return std::nullopt;
  }
  if (data->size() > kMaxIconUploadText) throw invalid_image();
  const std::optional<std::string> upload = core::text::decode_base64_strict(*data);
  if (!upload || upload->size() > kMaxIconUploadBytes) throw invalid_image();
  const std::optional<std::string> stored = reencode_icon_png(*upload);
  if (!stored) throw invalid_image();
  db.run([&](core::sqlite::Connection& c) {
    core::sqlite::Statement insert = c.prepare(
        "INSERT INTO sidebar_icons (kind, target_id, png) VALUES (?1, ?2, ?3)\n"
        "             ON CONFLICT (kind, target_id) DO UPDATE SET png = excluded.png");
    insert.bind_all(kind_word(kind), id);
    insert.bind_blob(3,
                     std::span(reinterpret_cast<const uint8_t*>(stored->data()), stored->size()));
    insert.execute();
  });
  return core::text::encode_base64(*stored);
}

void delete_sidebar_icon(persistence::AppDatabase& db, SidebarIconKind kind, std::string_view id) {
  db.run([&](core::sqlite::Connection& c) {
    c.execute("DELETE FROM sidebar_icons WHERE kind = ?1 AND target_id = ?2", kind_word(kind), id);
  });
}

void remove_unused_sidebar_icon(WorkspaceService& service, SidebarIconKind kind,
                                std::string_view id) {
  try {
    delete_sidebar_icon(*service.db, kind, id);
  } catch (const std::exception& e) {
    log::warn(kLogTarget, std::string("Could not remove an unused sidebar icon: ") + e.what());
  }
}

std::optional<std::string> sidebar_icon_save(WorkspaceService& service, SidebarIconKind kind,
                                             const std::string& id,
                                             const std::optional<std::string>& data) {
  if (!valid_sidebar_target_id(kind, id)) {
    throw AppError::change_refused("Invalid sidebar icon target");
  }
  worktrees::RemoteCheckoutRegistry* remote = service.remote_checkouts.get();
  if (kind == SidebarIconKind::Host) {
    bool exists = false;
    try {
      exists = remote != nullptr && remote->host_exists(id);
    } catch (const worktrees::TargetError& error) {
      throw AppError::background_task(core::error_message(error));
    }
    if (!exists) throw AppError::change_refused("Remote host no longer exists");
    return save_sidebar_icon(*service.db, kind, id, data);
  }
  std::vector<Repo> repos = load_repos(service);
  if (is_ssh_project_id(id)) {
    if (remote == nullptr) throw ssh_project_refusal(id);
    try {
      repos = remote->list_ssh_projects(repos).projects;
    } catch (const worktrees::TargetError& error) {
      throw AppError::background_task(core::error_message(error));
    }
  }
  bool found = false;
  for (const Repo& repo : repos) found = found || repo.id == id;
  if (!found) throw AppError::repo_not_found(id);
  return save_sidebar_icon(*service.db, kind, id, data);
}

}  // namespace vesk::desktop::workspace
