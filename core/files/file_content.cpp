#include "core/files/file_content.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/capped_read.hpp"
#include "core/files/files_error.hpp"
#include "core/files/text.hpp"
#include "core/files/worktree_path.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/fs/write_all.hpp"

namespace vesk::core::files {


namespace {

// Metadata following links; throws FileSystem naming `relative`.
struct stat stat_or_throw(const std::filesystem::path& path, std::string_view relative) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) throw FilesError::file_system_errno(relative, errno);
  return st;
}

// A temporary file ".tmp" + six random letters and digits, created exclusively in `folder`.
class TempFile {
 public:
  TempFile(const std::filesystem::path& folder, std::string_view relative) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      unsigned char random[6];
      if (RAND_bytes(random, sizeof random) != 1) {
        throw FilesError::file_system(relative, "no random numbers for a temporary name");
      }
      std::string name = ".tmp";
      for (unsigned char r : random) name += kAlphabet[r % (sizeof kAlphabet - 1)];
      path_ = folder / name;
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ >= 0) return;
      if (errno != EEXIST) throw FilesError::file_system_errno(relative, errno);
    }
    throw FilesError::file_system_errno(relative, EEXIST);
  }
  ~TempFile() {
    close();
    if (!kept_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

std::string file_content_hash(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return hex_of_bytes(std::string_view(reinterpret_cast<const char*>(digest), length));
}

FileText read_file_body(const std::filesystem::path& worktree, std::string_view relative) {
  const std::filesystem::path path = resolve_worktree_path(worktree, relative);
  std::string bytes = read_file_bytes_capped(path, relative, kTextLimit);
  const std::string_view head = std::string_view(bytes).substr(0, kTextSniffWindow);
  if (head.find('\0') != std::string_view::npos) throw FilesError::binary_file(relative);
  std::string hash = file_content_hash(bytes);
  if (!fs::is_valid_utf8(bytes)) throw FilesError::binary_file(relative);
  return FileText{std::move(bytes), std::move(hash)};
}

FileText write_file_body(const std::filesystem::path& worktree, std::string_view relative,
                         std::string_view content, const std::optional<std::string>& expected_hash) {
  const std::filesystem::path target = resolve_worktree_path(worktree, relative);
  const struct stat st = stat_or_throw(target, relative);
  // Only an existing regular file is written: a folder, FIFO or device is not one the editor read.
  if (!S_ISREG(st.st_mode)) throw FilesError::not_a_file(relative);
  if (content.size() > kTextLimit) throw FilesError::file_too_large(relative, kTextLimit);
  const std::filesystem::path folder = target.parent_path();
  if (folder.empty() || folder == target) throw FilesError::invalid_path(relative);

  TempFile temp(folder, relative);
  if (const int error = fs::write_all(temp.fd(), content); error != 0) {
    throw FilesError::file_system_errno(relative, error);
  }
  if (::fchmod(temp.fd(), st.st_mode & 07777) != 0) {
    throw FilesError::file_system_errno(relative, errno);
  }
  if (::fsync(temp.fd()) != 0) throw FilesError::file_system_errno(relative, errno);
  temp.close();

  // A link or folder switched meanwhile would make the move land somewhere else.
  if (resolve_worktree_path(worktree, relative) != target) throw FilesError::file_changed(relative);
  if (expected_hash) {
    const std::string current = read_file_bytes_capped(target, relative, kTextLimit);
    if (file_content_hash(current) != *expected_hash) throw FilesError::file_changed(relative);
  }
  if (::rename(temp.path().c_str(), target.c_str()) != 0) {
    throw FilesError::file_system_errno(relative, errno);
  }
  temp.keep();
  return FileText{std::string(content), file_content_hash(content)};
}

}  // namespace vesk::core::files
