#include "desktop/remote/project_ids.hpp"

#include <uuid/uuid.h>

#include <cctype>

#include "core/json/uuid.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::remote {

namespace {

// RFC 4122's namespace for URLs.
constexpr const char* kUrlNamespace = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";

}  // namespace

namespace {

// The name-based (SHA-1) UUID of `name` in the URL namespace, lowercase.
std::string url_name_uuid(const std::string& name) {
  uuid_t ns;
  uuid_parse(kUrlNamespace, ns);
  uuid_t id;
  uuid_generate_sha1(id, ns, name.data(), name.size());
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

}  // namespace

std::string ssh_project_id(std::string_view host_id, std::string_view git_identity) {
  return std::string(kSshProjectIdPrefix) +
         url_name_uuid("vesk/ssh/projects/" + std::string(host_id) + "/" +
                       std::string(git_identity));
}

std::string remote_worktree_folder(std::string_view parent, std::string_view project_id,
                                   std::string_view name) {
  constexpr size_t kSlugCharacters = 80;
  std::string slug;
  size_t characters = 0;
  for (size_t i = 0; i < name.size() && characters < kSlugCharacters; ++characters) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // One character: an ASCII byte, or a lead byte and its continuation bytes.
    size_t length = 1;
    while (byte >= 0x80 && i + length < name.size() &&
           (static_cast<unsigned char>(name[i + length]) & 0xC0) == 0x80) {
      ++length;
    }
    const bool kept = byte < 0x80 && (std::isalnum(byte) || byte == '_' || byte == '-');
    slug += kept ? static_cast<char>(byte) : '-';
    i += length;
  }
  const std::string short_id =
      url_name_uuid(std::string(project_id) + "/" + std::string(name)).substr(0, 8);
  return std::string(parent) + "/vesk-" + slug + "-" + short_id;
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
  if (url.empty()) return "Project";
  // The last segment between "/" and ":", or the one before it when the last is empty.
  const size_t cut = url.find_last_of("/:");
  if (cut != std::string_view::npos) {
    if (cut + 1 == url.size()) {
      url.remove_suffix(1);
      const size_t before = url.find_last_of("/:");
      if (before != std::string_view::npos) url.remove_prefix(before + 1);
    } else {
      url.remove_prefix(cut + 1);
    }
  }
  if (url.size() > 4 && url.ends_with(".git")) url.remove_suffix(4);
  // The first 100 characters (Unicode scalar values).
  size_t at = 0;
  for (int kept = 0; kept < 100 && at < url.size(); ++kept) core::text::next_code_point(url, at);
  return std::string(url.substr(0, at));
}

}  // namespace vesk::desktop::remote
