// A private folder held open, for files that only this user may read (prompts handed to agents,
// images a tool returned): the folder is created 0700 when missing, must be a real folder of this
// user (never followed through a link), and is made 0700 again when it was opened up. Files are
// created new inside it, never through a link and never over an existing entry, mode 0600.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vesk::core::fs {

class PrivateFileFolder {
 public:
  static constexpr std::string_view kNotThisUsers = "it is not a folder of this user";

  // The opened folder, or why it cannot be used: an operating-system error's text, or
  // kNotThisUsers.
  static std::variant<PrivateFileFolder, std::string> open(const std::filesystem::path& folder);

  PrivateFileFolder(PrivateFileFolder&& other) noexcept;
  PrivateFileFolder& operator=(PrivateFileFolder&& other) noexcept;
  PrivateFileFolder(const PrivateFileFolder&) = delete;
  PrivateFileFolder& operator=(const PrivateFileFolder&) = delete;
  ~PrivateFileFolder();

  const std::filesystem::path& path() const { return path_; }
  // The open folder's descriptor, for work relative to it (it stays the same folder even when
  // its path is changed meanwhile).
  int fd() const { return fd_; }

  // Creates `name` (one path component) with `bytes` as its whole content. Returns the
  // operating-system error's text on failure, after removing what was created.
  std::optional<std::string> write_new_file(std::string_view name, std::string_view bytes) const;

 private:
  PrivateFileFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace vesk::core::fs
