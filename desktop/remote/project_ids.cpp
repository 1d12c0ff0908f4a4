#include "desktop/remote/project_ids.hpp"

#include <uuid/uuid.h>

#include "core/json/uuid.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::remote {

namespace {

// RFC 4122's namespace for URLs.
constexpr const char* kUrlNamespace = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";

}  // namespace

std::string ssh_project_id(std::string_view host_id, std::string_view git_identity) {
  const std::string name =
      "vesk/ssh/projects/" + std::string(host_id) + "/" + std::string(git_identity);
  uuid_t ns;
  uuid_parse(kUrlNamespace, ns);
  uuid_t id;
  uuid_generate_sha1(id, ns, name.data(), name.size());
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(kSshProjectIdPrefix) + text;
}

const std::optional<std::string>& check_projects_workspace_id(
    const std::optional<std::string>& scope_id) {
  core::json::Uuid uuid;
  std::string failure;
  if (scope_id && !core::json::Uuid::parse(*scope_id, uuid, failure)) {
    throw ProjectsWorkspaceError();
  }
  return scope_id;
}

std::string clone_display_name(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  if (const size_t cut = url.find_last_of("/:"); cut != std::string_view::npos) {
    url.remove_prefix(cut + 1);
  }
  if (url.size() > 4 && url.ends_with(".git")) url.remove_suffix(4);
  // The first 100 characters (Unicode scalar values).
  size_t at = 0;
  for (int kept = 0; kept < 100 && at < url.size(); ++kept) core::text::next_code_point(url, at);
  return std::string(url.substr(0, at));
}

}  // namespace vesk::desktop::remote
