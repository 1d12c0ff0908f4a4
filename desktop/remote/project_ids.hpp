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
