#include "desktop/persistence/folder_name.hpp"

#include "core/files/text.hpp"

namespace vesk::desktop::persistence {

InvalidFolderName::InvalidFolderName(Kind kind)
    : std::runtime_error(kind == Kind::Empty
                             ? "the folder name is empty"
                             : "the folder name is longer than " +
                                   std::to_string(kMaxFolderNameChars) + " characters"),
      kind_(kind) {}

std::string validate_folder_name(std::string_view name) {
  const std::string_view trimmed = core::files::trim(name);
  if (trimmed.empty()) throw InvalidFolderName(InvalidFolderName::Kind::Empty);
  if (core::files::scalar_count(trimmed) > kMaxFolderNameChars) {
    throw InvalidFolderName(InvalidFolderName::Kind::TooLong);
  }
  return std::string(trimmed);
}

}  // namespace vesk::desktop::persistence
