#include "pty_daemon/daemon_launch.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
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

// The copy, open, when it is a regular file of this user with mode 0700; none when it is missing
// or anything else (which is then replaced).
struct ExistingCopy {
  Fd fd;
  FileIdentity identity;
};
std::optional<ExistingCopy> open_existing_copy(const fs::path& copy) {
  Fd fd(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 0777) != 0700) {
    return std::nullopt;
  }
  return ExistingCopy{std::move(fd), identity_of(st)};
}

// `<copy>.checked`: the identities of the source and of the copy when they were last found equal.
fs::path check_record_path(const fs::path& copy) {
  return copy.parent_path() / (copy.filename().string() + ".checked");
}

std::string check_record(const FileIdentity& source, const FileIdentity& copy) {
  return identity_text(source) + "\n" + identity_text(copy) + "\n";
}

std::string read_check_record(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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

// Copies the program to a fresh unique ".partial" file in `bin` and renames it over `copy`.
void install_copy(int program_fd, const fs::path& bin, const fs::path& copy) {
  std::string pattern = (bin / (copy.filename().string() + ".XXXXXX.partial")).string();
  Fd out(::mkostemps(pattern.data(), 8, O_CLOEXEC));
  if (!out.valid()) throw os_error("could not create " + pattern, errno);
  const std::string partial = pattern;
  try {
    std::vector<char> buffer(1 << 16);
    off_t at = 0;
    for (;;) {
      const ssize_t n = ::pread(program_fd, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw os_error("could not read the program", errno);
      if (n == 0) break;
      write_all(out.get(), buffer.data(), static_cast<size_t>(n), partial);
      at += n;
    }
    if (::fchmod(out.get(), 0700) != 0) throw os_error("could not make " + partial + " executable", errno);
    if (::fsync(out.get()) != 0) throw os_error("could not write " + partial, errno);
    out.reset();
    if (::rename(partial.c_str(), copy.c_str()) != 0) {
      throw os_error("could not rename " + partial + " to " + copy.string(), errno);
    }
  } catch (...) {
    ::unlink(partial.c_str());
    throw;
  }
}

}  // namespace

fs::path daemon_copy_path(const fs::path& folder) {
  return folder / "bin" / kDaemonCopyName;
}

namespace {

// Makes `copy` in `bin` an exact copy of the open `source` unless it already is one. Both are
// hashed only when either is not the file it was at the last check.
CopyCheck refresh_copy(int source_fd, const fs::path& source, const fs::path& bin,
                       const fs::path& copy) {
  struct stat source_stat {};
  if (::fstat(source_fd, &source_stat) != 0)
    throw os_error("could not read " + source.string(), errno);
  const FileIdentity source_identity = identity_of(source_stat);
  const fs::path record = check_record_path(copy);
  std::optional<ExistingCopy> present = open_existing_copy(copy);
  if (present && read_check_record(record) == check_record(source_identity, present->identity)) {
    return CopyCheck::Unchanged;
  }
  CopyCheck outcome = CopyCheck::Identical;
  if (!present ||
      !(digest_of(present->fd.get(), copy.string()) == digest_of(source_fd, source.string()))) {
    install_copy(source_fd, bin, copy);
    present = open_existing_copy(copy);
    if (!present) throw DaemonError(DaemonError::Kind::Io, "could not check " + copy.string());
    outcome = CopyCheck::Replaced;
  }
  try {
    core::fs::write_file_atomically(record, check_record(source_identity, present->identity), 0600);
  } catch (const std::system_error& e) {
    throw os_error("could not write " + record.string(), e.code().value());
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
