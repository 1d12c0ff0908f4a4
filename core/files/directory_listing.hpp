// One folder of a worktree for the file panel: folders first, then files, in a case-insensitive
// order, at most 5,000 entries, each marked as link or not and as ignored by git or not.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::core::files {

namespace json = vesk::core::json;

// Most entries a listing shows.
inline constexpr size_t kListingLimit = 5'000;

enum class FileKind { Directory, File };
VESK_JSON_UNIT_ENUM(FileKind,
    .module("vesk_core::files::directory_listing")
    .variants(VESK_UNIT(Directory), VESK_UNIT(File)))

struct FileEntry {
  std::string name;
  FileKind kind = FileKind::File;
  bool symlink = false;
  bool ignored = false;
  bool operator==(const FileEntry&) const = default;
};
VESK_JSON_RECORD(FileEntry,
    .module("vesk_core::files::directory_listing")
    .fields(VESK_FIELD(name), VESK_FIELD(kind), VESK_FIELD(symlink),
            VESK_FIELD(ignored).doc(" Git ignores it; shown, but quieter.")))

struct DirectoryListing {
  std::vector<FileEntry> entries;
  bool truncated = false;
  bool operator==(const DirectoryListing&) const = default;
};
VESK_JSON_RECORD(DirectoryListing,
    .module("vesk_core::files::directory_listing")
    .fields(VESK_FIELD(entries),
            VESK_FIELD(truncated).doc(" There were more than the panel shows.")))
VESK_JSON_EXTERN_CODEC(DirectoryListing);

// The entries of the folder `relative` ("" for the worktree root); ".git" is never an entry.
// Throws the resolution's errors, NotADirectory, or FileSystem for an unreadable folder. Git
// problems never fail it: they only leave entries unmarked.
DirectoryListing list_directory_body(const std::filesystem::path& worktree,
                                     std::string_view relative);

}  // namespace vesk::core::files
