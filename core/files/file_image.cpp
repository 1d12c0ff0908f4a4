#include "core/files/file_image.hpp"

#include <array>
#include <utility>

#include "core/files/capped_read.hpp"
#include "core/files/files_error.hpp"
#include "core/files/text.hpp"
#include "core/files/worktree_path.hpp"
#include "core/text/base64.hpp"

namespace vesk::core::files {

std::optional<std::string_view> image_mime_for_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"gif", "image/gif"},
      {"avif", "image/avif"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
  }};
  const size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = last.rfind('.');
  // A name that only starts with a full stop (".png") has no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string extension = ascii_lower(last.substr(dot + 1));
  for (const auto& [ext, mime] : kTypes) {
    if (extension == ext) return mime;
  }
  return std::nullopt;
}

FileImage read_file_image_body(const std::filesystem::path& worktree, std::string_view relative) {
  const std::optional<std::string_view> mime = image_mime_for_name(relative);
  if (!mime) throw FilesError::binary_file(relative);
  const std::filesystem::path path = resolve_worktree_path(worktree, relative);
  return FileImage{std::string(*mime),
                   core::text::encode_base64(read_file_bytes_capped(path, relative, kImageLimit))};
}

}  // namespace vesk::core::files
