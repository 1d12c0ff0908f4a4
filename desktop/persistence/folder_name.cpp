#include "desktop/persistence/folder_name.hpp"

#include "core/files/text.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::persistence {

namespace {
std::string folder_name_text(InvalidFolderName::Kind kind) {
  switch (kind) {
    case InvalidFolderName::Kind::Empty:
      return "the folder name is empty";
    case InvalidFolderName::Kind::TooLong:
      return "the folder name is longer than " + std::to_string(kMaxFolderNameChars) +
             " characters";
    case InvalidFolderName::Kind::HiddenCharacter:
      break;
  }
  return std::string(core::text::kHiddenNameRefusal);
}
}  // namespace

InvalidFolderName::InvalidFolderName(Kind kind)
    : std::runtime_error(folder_name_text(kind)), kind_(kind) {}

std::string validate_folder_name(std::string_view name) {
  const std::string_view trimmed = core::text::trim(name);
  if (core::text::has_hidden_name_character(trimmed)) {
    throw InvalidFolderName(InvalidFolderName::Kind::HiddenCharacter);
  }
  if (trimmed.empty()) throw InvalidFolderName(InvalidFolderName::Kind::Empty);
  if (core::files::scalar_count(trimmed) > kMaxFolderNameChars) {
    throw InvalidFolderName(InvalidFolderName::Kind::TooLong);
  }
  return std::string(trimmed);
}

}  // namespace vesk::desktop::persistence
