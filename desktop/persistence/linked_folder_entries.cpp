#include "desktop/persistence/linked_folder_entries.hpp"

#include <uuid/uuid.h>

#include <map>

#include "core/fs/lossy_utf8.hpp"

namespace vesk::desktop::persistence {
namespace {

constexpr char kLinkedEntryNamespace[] = "8ab6e03b-8843-45f2-8a63-016935a9c793";

// The last component of a path text ("a/b/" and "a/b/." name b); the whole text when there is
// none ("/", "..", ".").
std::string last_component(const std::string& text) {
  std::string_view last;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string_view part(text.data() + start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last.empty() || last == "..") return text;
  return std::string(last);
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  return core::fs::to_lossy_utf8(path.native());
}

std::string linked_entry_id(std::string_view text) {
  uuid_t ns;
  uuid_parse(kLinkedEntryNamespace, ns);
  uuid_t id;
  uuid_generate_sha1(id, ns, text.data(), text.size());
  char out[37];
  uuid_unparse_lower(id, out);
  return out;
}

LinkedContents linked_folder_entries(const Folder& linked_folder,
                                     std::span<const ScanEntry> folders,
                                     std::span<const ScanEntry> repos,
                                     const std::set<std::string>& stored_repo_paths,
                                     const std::set<std::string>& exclusions) {
  LinkedContents contents;
  if (!linked_folder.source_path) return contents;
  std::map<std::string, std::string> ids{{*linked_folder.source_path, linked_folder.id}};

  for (const ScanEntry& entry : folders) {
    auto parent = ids.find(path_text(entry.parent));
    if (parent == ids.end()) continue;
    std::string text = path_text(entry.path);
    std::string id = linked_entry_id(text);
    contents.folders.push_back(Folder{
        .id = id,
        .name = last_component(text),
        .parent_id = parent->second,
        .source_path = text,
        .linked_root_id = linked_folder.id,
    });
    ids.insert_or_assign(std::move(text), std::move(id));
  }

  for (const ScanEntry& entry : repos) {
    std::string text = path_text(entry.path);
    if (stored_repo_paths.contains(text) || exclusions.contains(text)) continue;
    auto parent = ids.find(path_text(entry.parent));
    if (parent == ids.end()) continue;
    contents.repos.push_back(Repo{
        .id = linked_entry_id(text),
        .name = last_component(text),
        .path = text,
        .folder_id = parent->second,
        .linked_root_id = linked_folder.id,
    });
  }
  return contents;
}

}  // namespace vesk::desktop::persistence
