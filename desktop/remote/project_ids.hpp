// The names of saved checkouts outside the registry: the SSH project a checkout belongs to, the
// sidebar folder an SSH project is put in, and the display name of a clone.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::desktop::remote {

inline constexpr std::string_view kSshProjectIdPrefix = "vesk-ssh-project:";

// "vesk-ssh-project:" and the name-based (SHA-1) UUID of "vesk/ssh/projects/<host>/<identity>"
// in the URL namespace: every checkout of one repository on one host (the same git common
// directory identity) belongs to the same SSH project.
std::string ssh_project_id(std::string_view host_id, std::string_view git_identity);

// The folder on the host of a new worktree named `name` (trimmed) of the SSH project
// `project_id`, beside its main checkout in `parent`: "<parent>/vesk-<slug>-<short id>". The slug
// is the name's first 80 characters, each but an ASCII letter, digit, "_" or "-" written as "-";
// the short id the first 8 characters of the name-based (SHA-1) UUID of "<project>/<name>" in the
// URL namespace. The same project and name always give the same folder.
std::string remote_worktree_folder(std::string_view parent, std::string_view project_id,
                                   std::string_view name);

class ProjectsWorkspaceError : public std::runtime_error {
 public:
  ProjectsWorkspaceError() : std::runtime_error("Choose a valid Projects workspace") {}
};

// The folder id unchanged when it is absent or any form of UUID; throws ProjectsWorkspaceError.
const std::optional<std::string>& check_projects_workspace_id(
    const std::optional<std::string>& scope_id);

// The last segment of a clone URL without trailing slashes and ".git", at most 100 characters.
std::string clone_display_name(std::string_view url);

}  // namespace vesk::desktop::remote
