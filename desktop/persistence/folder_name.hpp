// The rule for folder names: trimmed of white space, 1 to 100 characters, no hidden character.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::desktop::persistence {

inline constexpr size_t kMaxFolderNameChars = 100;

// A refused folder name. The front end shows it as "invalid name: " and this text.
class InvalidFolderName : public std::runtime_error {
 public:
  enum class Kind { Empty, TooLong, HiddenCharacter };

  explicit InvalidFolderName(Kind kind);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The name without leading and trailing Unicode white space. Throws InvalidFolderName when
// nothing is left ("the folder name is empty") or more than 100 characters (Unicode scalar
// values, not bytes) are ("the folder name is longer than 100 characters"), and when it holds a
// control character, a line or paragraph separator or a bidirectional control
// (core::text::kHiddenNameRefusal): a line break in a name would fake a line of the log.
std::string validate_folder_name(std::string_view name);

}  // namespace vesk::desktop::persistence
