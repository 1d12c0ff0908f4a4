#include "pty_daemon/daemon_launch.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/fs/atomic_write.hpp"
#include "core/git/child_environment.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/error.hpp"
#include "pty_daemon/pty_process.hpp"
#include "pty_daemon/unix_socket.hpp"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace vesk::pty_daemon {
namespace fs = std::filesystem;
namespace {

struct FileDigest {
  off_t size = 0;
  std::array<unsigned char, 32> sha256{};
  bool operator==(const FileDigest&) const = default;
};

// Size and SHA-256 of an open regular file, read from its start.
FileDigest digest_of(int fd, const std::string& name) {
  FileDigest digest;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    throw DaemonError(DaemonError::Kind::Io, "could not hash " + name);
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), digest.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      EVP_MD_CTX_free(context);
      throw os_error("could not read " + name, err);
    }
    if (n == 0) break;
    EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(n));
    digest.size += n;
  }
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest.sha256.data(), &length);
  EVP_MD_CTX_free(context);
  return digest;
}

// Which file a descriptor reads, as it stands: any write, rename over it, or change of mode or
// times gives another identity (the change time cannot be set back by the file's owner).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

std::string identity_text(const FileIdentity& id) {
  std::ostringstream out;
  out << id.device << ' ' << id.inode << ' ' << id.size << ' ' << id.modified.tv_sec << '.'
      << id.modified.tv_nsec << ' ' << id.changed.tv_sec << '.' << id.changed.tv_nsec;
  return out.str();
}

std::string digest_text(const FileDigest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = std::to_string(digest.size) + ' ';
  for (const unsigned char byte : digest.sha256) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}

// The copy, open, when it can serve: a regular file of this user that no one else may write,
// either a file of its own with mode 0700 or the program's own file linked into `bin` (which
// keeps the program's mode). None when it is missing or anything else (which is then replaced).
struct ExistingCopy {
  Fd fd;
  FileIdentity identity;
  bool linked = false;  // the very file of the program
};
std::optional<ExistingCopy> open_existing_copy(const fs::path& copy, const struct stat& source) {
  Fd fd(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  const bool linked = st.st_dev == source.st_dev && st.st_ino == source.st_ino;
  const bool own_file = (st.st_mode & 0777) == 0700;
  const bool usable_link = linked && (st.st_mode & S_IXUSR) != 0 && (st.st_mode & 022) == 0;
  if (!own_file && !usable_link) return std::nullopt;
  return ExistingCopy{std::move(fd), identity_of(st), linked};
}

// Whether the program's file may be linked as the copy: this user's, executable, written by no
// one else (the link keeps its owner and mode).
bool linkable(const struct stat& program) {
  return S_ISREG(program.st_mode) && program.st_uid == ::geteuid() &&
         (program.st_mode & S_IXUSR) != 0 && (program.st_mode & 022) == 0;
}

// `<copy>.checked`: the identities of the source and of the copy when they were last found equal,
// and for a linked copy the digest it had then (it is the program's file, so it always equals the
// program; only the digest tells that it was written since).
fs::path check_record_path(const fs::path& copy) {
  return copy.parent_path() / (copy.filename().string() + ".checked");
}

struct CheckRecord {
  std::string source;
  std::string copy;
  std::string digest;  // empty for a copy of its own
};

std::string check_record(const CheckRecord& record) {
  return record.source + "\n" + record.copy + "\n" + record.digest + "\n";
}

CheckRecord read_check_record(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  CheckRecord record;
  std::getline(in, record.source);
  std::getline(in, record.copy);
  std::getline(in, record.digest);
  return record;
}

void write_all(int fd, const char* data, size_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw os_error("could not write " + name, errno);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// A fresh unique ".partial" file in `bin` for `copy`.
struct Partial {
  Fd fd;
  std::string path;
};
Partial create_partial(const fs::path& bin, const fs::path& copy) {
  std::string pattern = (bin / (copy.filename().string() + ".XXXXXX.partial")).string();
  Fd out(::mkostemps(pattern.data(), 8, O_CLOEXEC));
  if (!out.valid()) throw os_error("could not create " + pattern, errno);
  return Partial{std::move(out), pattern};
}

void copy_bytes(int program_fd, const Partial& partial) {
  std::vector<char> buffer(1 << 16);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(program_fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw os_error("could not read the program", errno);
    if (n == 0) break;
    write_all(partial.fd.get(), buffer.data(), static_cast<size_t>(n), partial.path);
    at += n;
  }
}

// Links the open program's file as `partial`'s name (which is free then); false when the file
// system or the kernel's link rules refuse it. Linking the descriptor links the very file that was
// opened and checked, even if the program's name has been replaced since.
bool link_program(int program_fd, const std::string& partial) {
  const std::string opened = "/proc/self/fd/" + std::to_string(program_fd);
  return ::linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, partial.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Puts the open program at `copy` in `bin` through a unique ".partial" file and a rename, in the
// cheapest form that still outlives a program replaced by a rename (as updates and installs do):
// a clone sharing the program's blocks where the file system has them (FICLONE; a file of its own,
// mode 0700), else the program's own file linked when `may_link`, it is linkable and on the same
// file system (no byte stored twice), else a copy of its bytes (mode 0700).
void install_copy(int program_fd, const struct stat& program, const fs::path& bin,
                  const fs::path& copy, bool may_link) {
  Partial partial = create_partial(bin, copy);
  try {
    if (::ioctl(partial.fd.get(), FICLONE, program_fd) != 0) {
      if (may_link && linkable(program)) {
        partial.fd.reset();
        if (::unlink(partial.path.c_str()) != 0) throw os_error("could not remove " + partial.path, errno);
        if (link_program(program_fd, partial.path)) {
          if (::rename(partial.path.c_str(), copy.c_str()) != 0) {
            throw os_error("could not rename " + partial.path + " to " + copy.string(), errno);
          }
          // A rename between two links of one file leaves both names.
          ::unlink(partial.path.c_str());
          return;
        }
        partial = create_partial(bin, copy);
      }
      copy_bytes(program_fd, partial);
    }
    if (::fchmod(partial.fd.get(), 0700) != 0) {
      throw os_error("could not make " + partial.path + " executable", errno);
    }
    if (::fsync(partial.fd.get()) != 0) throw os_error("could not write " + partial.path, errno);
    partial.fd.reset();
    if (::rename(partial.path.c_str(), copy.c_str()) != 0) {
      throw os_error("could not rename " + partial.path + " to " + copy.string(), errno);
    }
  } catch (...) {
    ::unlink(partial.path.c_str());
    throw;
  }
}

}  // namespace

fs::path daemon_copy_path(const fs::path& folder) {
  return folder / "bin" / kDaemonCopyName;
}

namespace {

struct stat stat_of(int fd, const fs::path& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw os_error("could not read " + name.string(), errno);
  return st;
}

// Makes `copy` in `bin` serve as an exact copy of the open `source` unless it already does. Both
// are hashed only when either is not the file it was at the last check; a linked copy is the
// source's own file, so its check is against the digest it had at the last check: the program
// written in place since then (which writes the linked copy too) gets a copy of its own.
CopyCheck refresh_copy(int source_fd, const fs::path& source, const fs::path& bin,
                       const fs::path& copy) {
  const struct stat source_stat = stat_of(source_fd, source);
  const fs::path record_path = check_record_path(copy);
  const CheckRecord last = read_check_record(record_path);
  std::optional<ExistingCopy> present = open_existing_copy(copy, source_stat);
  if (present && last.source == identity_text(identity_of(source_stat)) &&
      last.copy == identity_text(present->identity)) {
    return CopyCheck::Unchanged;
  }
  CopyCheck outcome = CopyCheck::Identical;
  bool may_link = true;
  bool serves = false;
  std::optional<FileDigest> found;
  if (present) {
    found = digest_of(present->fd.get(), copy.string());
    if (present->linked) {
      // Without a record there is nothing it could have drifted from.
      serves = last.digest.empty() || last.digest == digest_text(*found);
      may_link = serves;
    } else {
      serves = *found == digest_of(source_fd, source.string());
    }
  }
  // The identities recorded are those from before any file was read, so that a write while it
  // was read is seen by the next check.
  FileIdentity source_identity = identity_of(source_stat);
  if (!serves) {
    install_copy(source_fd, source_stat, bin, copy, may_link);
    // A link changes the program's change time.
    source_identity = identity_of(stat_of(source_fd, source));
    present = open_existing_copy(copy, source_stat);
    if (!present) throw DaemonError(DaemonError::Kind::Io, "could not check " + copy.string());
    outcome = CopyCheck::Replaced;
    found.reset();
  }
  CheckRecord record{identity_text(source_identity), identity_text(present->identity), ""};
  if (present->linked) {
    record.digest = digest_text(found ? *found : digest_of(present->fd.get(), copy.string()));
  }
  try {
    core::fs::write_file_atomically(record_path, check_record(record), 0600);
  } catch (const std::system_error& e) {
    throw os_error("could not write " + record_path.string(), e.code().value());
  }
  return outcome;
}

}  // namespace

DaemonCopy check_daemon_copy(const fs::path& program, const fs::path& folder) {
  const fs::path bin = folder / "bin";
  prepare_private_folder(bin);
  DaemonCopy result;
  // The library first: the copy of the program is never there without it.
  const fs::path library = program.parent_path() / kProgramLibraryName;
  Fd library_fd(::open(library.c_str(), O_RDONLY | O_CLOEXEC));
  if (library_fd.valid()) {
    result.library = refresh_copy(library_fd.get(), library, bin, bin / kProgramLibraryName);
  } else if (errno != ENOENT) {
    throw os_error("could not open " + library.string(), errno);
  }
  result.path = daemon_copy_path(folder);
  Fd program_fd(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
  if (!program_fd.valid()) throw os_error("could not open " + program.string(), errno);
  result.program = refresh_copy(program_fd.get(), program, bin, result.path);
  return result;
}

fs::path ensure_daemon_copy(const fs::path& program, const fs::path& folder) {
  return check_daemon_copy(program, folder).path;
}

void launch_daemon_program(const fs::path& program, const fs::path& folder) {
  const fs::path copy = ensure_daemon_copy(program, folder);
  // Everything the child needs is built before the fork: after it, only system calls.
  core::git::EnvironmentBlock environment = core::git::EnvironmentBlock::inherit();
  core::git::apply_child_environment(environment);
  char* const* envp = environment.envp();
  std::string file = copy.string();
  std::string mode = "--pty-daemon";
  std::string folder_text = folder.string();
  std::array<char*, 4> argv = {file.data(), mode.data(), folder_text.data(), nullptr};

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw os_error("could not start the daemon", errno);
  Fd report_read(report[0]), report_write(report[1]);
  const pid_t pid = ::fork();
  if (pid < 0) throw os_error("could not start the daemon", errno);
  if (pid == 0) {
    const int out = report_write.get();
    const auto fail = [out](int err) {
      (void)!::write(out, &err, sizeof err);
      ::_exit(127);
    };
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    if (::setsid() < 0) fail(errno);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) fail(errno);
    for (int target = 0; target < 3; ++target) {
      if (::dup2(null, target) < 0) fail(errno);
    }
    // No descriptor of the desktop reaches the daemon (the report pipe closes at exec).
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    if (::chdir("/") != 0) fail(errno);
    ::execve(argv[0], argv.data(), envp);
    fail(errno);
  }
  report_write.reset();
  expect_exec(report_read, pid, copy.string());
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace vesk::pty_daemon
