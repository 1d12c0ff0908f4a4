#include "desktop/bots/registry/no_follow_files.hpp"

#include <dirent.h>
#include <stdio.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/files/dir_handle.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/fs/write_all.hpp"
#include "core/json/uuid.hpp"

namespace vesk::desktop::bots {
namespace {

using Kind = NoFollowError::Kind;

// The text is the reason alone, the system's own where there is one: the callers' folder errors
// give it after their own words.
[[noreturn]] void fail(Kind kind, std::string_view why, int code = 0) {
  throw NoFollowError(kind, std::string(why), code);
}

[[noreturn]] void fail_errno(int code) {
  const Kind kind = code == ENOENT   ? Kind::NotFound
                    : code == ELOOP  ? Kind::LinkMet
                    : code == EEXIST ? Kind::AlreadyExists
                                     : Kind::Failed;
  fail(kind, kind == Kind::LinkMet ? kLinkMet : std::string_view(std::strerror(code)), code);
}

// Opening a folder with O_DIRECTORY and O_NOFOLLOW reports a link as ENOTDIR, like a file: the
// entry itself tells which. One that is a folder again by now was a link when it was opened.
[[noreturn]] void fail_open_folder(int parent, std::string_view name, int code) {
  struct stat info {};
  if (code == ENOTDIR &&
      ::fstatat(parent, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode)) {
      fail(Kind::LinkMet, kLinkMet, ELOOP);
    }
    fail(Kind::InvalidInput, std::strerror(ENOTDIR), ENOTDIR);
  }
  // Gone by now: whatever stood there is no folder to hold.
  if (code == ENOTDIR && errno == ENOENT) code = ENOENT;
  fail_errno(code);
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

HeldFolder::Handle::~Handle() {
  if (fd >= 0) ::close(fd);
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

void check_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    throw NoFollowError(Kind::InvalidInput, std::string(name) + ": not a plain file name");
  }
}

HeldFolder open_held_root(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail_errno(errno);
  return HeldFolder(path, {std::make_shared<const HeldFolder::Handle>(fd)});
}

std::filesystem::path held_real_path(const HeldFolder& held) {
  std::error_code error;
  std::filesystem::path path =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(held.fd()), error);
  if (error) fail_errno(error.value());
  if (path.string().ends_with(" (deleted)")) fail_errno(ENOENT);
  return path;
}

HeldFolder open_held_subdir(const HeldFolder& held, std::string_view name) {
  check_plain_name(name);
  const std::filesystem::path path = held.path() / std::string(name);
  const int fd = ::openat(held.fd(), std::string(name).c_str(), kFolderFlags);
  if (fd < 0) fail_open_folder(held.fd(), name, errno);
  auto handles = held.handles_;
  handles.push_back(std::make_shared<const HeldFolder::Handle>(fd));
  return HeldFolder(path, std::move(handles));
}

HeldFolder create_held_subdir(const HeldFolder& held, std::string_view name) {
  check_plain_name(name);
  if (::mkdirat(held.fd(), std::string(name).c_str(), 0700) != 0 && errno != EEXIST) {
    fail_errno(errno);
  }
  return open_held_subdir(held, name);
}

std::optional<HeldFolder> create_new_held_subdir(const HeldFolder& held, std::string_view name) {
  check_plain_name(name);
  if (::mkdirat(held.fd(), std::string(name).c_str(), 0700) != 0) {
    if (errno == EEXIST) return std::nullopt;
    fail_errno(errno);
  }
  return open_held_subdir(held, name);
}

HeldFile open_bot_file_no_follow(const HeldFolder& held, std::string_view name) {
  check_plain_name(name);
  // Non-blocking, so a FIFO planted under the name cannot hang the reader.
  const int fd = ::openat(held.fd(), std::string(name).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail_errno(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int code = errno;
    ::close(fd);
    fail_errno(code);
  }
  HeldFile file(fd, info);
  if (!S_ISREG(info.st_mode)) fail(Kind::InvalidInput, "not a plain file");
  if (info.st_nlink != 1) fail(Kind::InvalidInput, "the file has more than one hard link");
  return file;
}

std::string read_text_no_follow(const HeldFolder& held, std::string_view name, size_t limit) {
  const HeldFile file = open_bot_file_no_follow(held, name);
  const std::string too_large = "the file is larger than " + std::to_string(limit) + " bytes";
  if (static_cast<uint64_t>(file.info().st_size) > limit) fail(Kind::TooLarge, too_large);
  // Read straight into the text, sized for the file and one byte more to see it grow past the
  // limit while it is read.
  std::string bytes;
  size_t used = 0;
  bytes.resize(std::min(static_cast<size_t>(file.info().st_size), limit) + 1);
  while (used <= limit) {
    if (used == bytes.size()) bytes.resize(std::min(bytes.size() * 2, limit + 1));
    const ssize_t n = ::read(file.fd(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  if (bytes.size() > limit) fail(Kind::TooLarge, too_large);
  if (!core::fs::is_valid_utf8(bytes)) {
    throw NoFollowError(Kind::InvalidData, "stream did not contain valid UTF-8");
  }
  return bytes;
}

std::optional<EntryKind> entry_kind_no_follow(const HeldFolder& held, std::string_view name) {
  check_plain_name(name);
  struct stat info {};
  if (::fstatat(held.fd(), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    fail_errno(errno);
  }
  if (S_ISLNK(info.st_mode)) return EntryKind::Link;
  if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
  if (S_ISREG(info.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

std::vector<HeldEntry> list_held_entries(const HeldFolder& held, size_t limit) {
  // The listing reads through a copy of the held descriptor, never through the path.
  const int fd = ::dup(held.fd());
  if (fd < 0) fail_errno(errno);
  core::files::DirHandle dir(::fdopendir(fd));
  if (!dir) {
    const int code = errno;
    ::close(fd);
    fail_errno(code);
  }
  ::rewinddir(dir.get());
  std::vector<HeldEntry> entries;
  while (entries.size() < limit) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) fail_errno(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    HeldEntry out{std::string(name), EntryKind::Other};
    switch (entry->d_type) {
      case DT_DIR:
        out.kind = EntryKind::Folder;
        break;
      case DT_REG:
        out.kind = EntryKind::File;
        break;
      case DT_LNK:
        out.kind = EntryKind::Link;
        break;
      case DT_UNKNOWN: {
        struct stat info {};
        if (::fstatat(held.fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        out.kind = S_ISLNK(info.st_mode)   ? EntryKind::Link
                   : S_ISDIR(info.st_mode) ? EntryKind::Folder
                   : S_ISREG(info.st_mode) ? EntryKind::File
                                           : EntryKind::Other;
        break;
      }
      default:
        break;
    }
    entries.push_back(std::move(out));
  }
  return entries;
}

void write_file_no_follow(const HeldFolder& held, std::string_view name, std::string_view bytes,
                          WriteMode mode, TemporaryName form) {
  check_plain_name(name);
  std::string temporary;
  if (form == TemporaryName::Home) {
    temporary = ".home-" + core::json::Uuid::v4().to_string() + ".tmp";
  } else {
    temporary = ".tmp" + core::json::Uuid::v4().to_string();
    std::erase(temporary, '-');
  }
  const int fd = ::openat(held.fd(), temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail_errno(errno);
  int code = core::fs::write_all(fd, bytes);
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  bool linked = false;
  if (code == 0) {
    const std::string target(name);
    int moved = 0;
    if (mode == WriteMode::Replace) {
      moved = ::renameat(held.fd(), temporary.c_str(), held.fd(), target.c_str());
    } else {
      // A rename that refuses a taken name shows the file whole with its one link at once; a
      // link and unlink would show it with two links for a moment, which readers refuse.
      moved = ::renameat2(held.fd(), temporary.c_str(), held.fd(), target.c_str(),
                          RENAME_NOREPLACE);
      if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
        moved = ::linkat(held.fd(), temporary.c_str(), held.fd(), target.c_str(), 0);
        linked = moved == 0;
      }
    }
    if (moved != 0) code = errno;
  }
  if (code != 0 || linked) ::unlinkat(held.fd(), temporary.c_str(), 0);
  if (code != 0) fail_errno(code);
}

void remove_tree_no_follow(const HeldFolder& held, std::string_view name) {
  check_plain_name(name);
  const std::string entry(name);
  // Unlinking first removes a file or a link itself; only a real folder is entered.
  if (::unlinkat(held.fd(), entry.c_str(), 0) == 0 || errno == ENOENT) return;
  if (errno != EISDIR && errno != EPERM) fail_errno(errno);
  std::optional<HeldFolder> opened;
  try {
    opened = open_held_subdir(held, name);
  } catch (const NoFollowError& e) {
    // Swapped for a link or a file since: that entry goes, and nothing behind it.
    if (e.kind() != Kind::LinkMet && e.kind() != Kind::InvalidInput) throw;
    if (::unlinkat(held.fd(), entry.c_str(), 0) != 0 && errno != ENOENT) {
      fail_errno(errno);
    }
    return;
  }
  const HeldFolder& folder = *opened;
  for (;;) {
    const std::vector<HeldEntry> entries = list_held_entries(folder, 256);
    if (entries.empty()) break;
    for (const HeldEntry& child : entries) remove_tree_no_follow(folder, child.name);
  }
  if (::unlinkat(held.fd(), entry.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    fail_errno(errno);
  }
}

}  // namespace vesk::desktop::bots
