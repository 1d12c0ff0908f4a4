// Prompt files: a long prompt for an agent about to start is written to a new private file in
// <home>/prompts, and the agent is handed the file's path instead of the text. Files are left for
// the agent to read; each write first removes the folder's files that are a day old or older.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::core::agents {

inline constexpr size_t kMaxPromptBytes = 500'000;

class PromptFileError : public std::runtime_error {
 public:
  enum class Kind { TooLong, Io };

  // "the prompt is too long"
  static PromptFileError too_long();
  // "could not write the prompt file: {cause}"
  static PromptFileError io(std::string_view cause);

  Kind kind() const { return kind_; }

 private:
  PromptFileError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind_;
};

// <home>/prompts of the program's home folder (VESK_HOME, else ~/.vesk).
std::filesystem::path prompt_folder();

// Writes `prompt` into a new file "prompt-<uuid>.md" of the prompt folder and returns its path.
// Throws PromptFileError: TooLong past kMaxPromptBytes (nothing touched), else Io.
std::filesystem::path write_prompt_file(std::string_view prompt);

// The same in `folder` (0700, owned by this user; created when missing).
std::filesystem::path write_prompt_file_in(const std::filesystem::path& folder,
                                           std::string_view prompt);

}  // namespace vesk::core::agents
