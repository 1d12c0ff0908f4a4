// Text files for the editor: reading with a content hash, and saving that notices a change on
// disk since the file was read (optimistic concurrency).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::core::files {

// Largest text file opened or written, in bytes (exactly this many is allowed).
inline constexpr size_t kTextLimit = 2'097'152;
// A NUL byte among this many leading bytes makes a file binary.
inline constexpr size_t kTextSniffWindow = 8'000;

struct FileText {
  std::string content;
  std::string hash;
  bool operator==(const FileText&) const = default;
};
VESK_JSON_RECORD(FileText,
    .module("vesk_core::files::file_content")
    .fields(VESK_FIELD(content),
            VESK_FIELD(hash).doc(" Identifies this exact content. A write names the hash it started"
                                 " from, to notice a change on disk.")))
VESK_JSON_EXTERN_CODEC(FileText);

// Lowercase hexadecimal SHA-256 of `bytes` (64 characters).
std::string file_content_hash(std::string_view bytes);

// The text file at `relative` with its hash. Throws the resolution's errors, NotAFile,
// FileTooLarge, BinaryFile (a NUL byte among the first 8,000 bytes, or invalid UTF-8), FileSystem.
FileText read_file_body(const std::filesystem::path& worktree, std::string_view relative);

// Replaces the existing file at `relative` with `content`, through a temporary file beside it.
// With `expected_hash`, fails with FileChanged (and changes nothing) unless the file on disk
// still has that hash. Returns what is now on disk.
FileText write_file_body(const std::filesystem::path& worktree, std::string_view relative,
                         std::string_view content,
                         const std::optional<std::string>& expected_hash);

}  // namespace vesk::core::files
