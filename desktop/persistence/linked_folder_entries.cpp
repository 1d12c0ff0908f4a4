#include "desktop/persistence/linked_folder_entries.hpp"

#include <uuid/uuid.h>

#include <cstdint>
#include <map>

namespace vesk::desktop::persistence {
namespace {

constexpr char kLinkedEntryNamespace[] = "8ab6e03b-8843-45f2-8a63-016935a9c793";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `at`, or 0 with `skip` set to the length of the
// maximal ill-formed subpart there (replaced by one U+FFFD, as the Unicode standard recommends).
size_t valid_sequence(std::string_view bytes, size_t at, size_t& skip) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  uint8_t lead = byte(at);
  size_t width = 0;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    skip = 1;
    return 0;
  }
  size_t i = at + 1;
  for (size_t n = 1; n < width; ++n, ++i) {
    uint8_t lo = n == 1 ? low : 0x80, hi = n == 1 ? high : 0xBF;
    if (i >= bytes.size() || byte(i) < lo || byte(i) > hi) {
      skip = i - at;
      return 0;
    }
  }
  return width;
}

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
  std::string_view bytes = path.native();
  std::string text;
  text.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    if (static_cast<uint8_t>(bytes[at]) < 0x80) {
      text += bytes[at++];
      continue;
    }
    size_t skip = 0;
    size_t width = valid_sequence(bytes, at, skip);
    if (width > 0) {
      text.append(bytes.substr(at, width));
      at += width;
    } else {
      text += kReplacement;
      at += skip;
    }
  }
  return text;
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
