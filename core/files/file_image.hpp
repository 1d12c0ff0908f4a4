// Image files of a worktree, sent to the front end as a media type and base64 bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::core::files {

// Largest image sent, in bytes (exactly this many is allowed).
inline constexpr size_t kImageLimit = 20'971'520;

struct FileImage {
  std::string mime;
  std::string data;
  bool operator==(const FileImage&) const = default;
};
VESK_JSON_RECORD(FileImage,
    .module("vesk_core::files::file_image")
    .fields(VESK_FIELD(mime), VESK_FIELD(data).doc(" The file's bytes, base64.")))
VESK_JSON_EXTERN_CODEC(FileImage);

// The media type for a file name by its extension (compared in ASCII lower case), if it is one
// of the supported image types.
std::optional<std::string_view> image_mime_for_name(std::string_view name);

// The image at `relative`. Throws BinaryFile for a name without a supported image extension
// (checked before anything else), the resolution's errors, NotAFile, FileTooLarge, FileSystem.
FileImage read_file_image_body(const std::filesystem::path& worktree, std::string_view relative);

}  // namespace vesk::core::files
