#include "pty_daemon/daemon_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/fs/private_folder.hpp"
#include "pty_daemon/error.hpp"

namespace vesk::pty_daemon {
namespace {

void write_fully(int fd, std::string_view data, const std::string& what) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error("could not write " + what, errno);
    }
    if (n == 0) throw DaemonError(DaemonError::Kind::Io, "could not write " + what);
    data.remove_prefix(static_cast<size_t>(n));
  }
}

std::string hex(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xF];
  }
  return out;
}

// A folder that only this user can enter: created 0700 when missing; an existing one must be a
// real folder of this user with no access for others.
bool usable_private_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

uint64_t fnv1a(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

std::filesystem::path daemon_folder(const std::filesystem::path& home) {
  return home / "daemon" / "pty-v1";
}

void prepare_private_folder(const std::filesystem::path& folder) {
  // A folder this creates is private from the start; one that exists is used only when it is
  // already private, and never changed: it may be someone's own folder, given here by mistake.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) throw os_error("could not read " + folder.string(), errno);
    try {
      core::fs::create_private_folders(folder);
    } catch (const std::system_error& e) {
      throw DaemonError(DaemonError::Kind::Io,
                        "could not create " + folder.string() + ": " + e.code().message(),
                        e.code().message());
    }
    if (::lstat(folder.c_str(), &st) != 0) throw os_error("could not read " + folder.string(), errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    throw os_error("the daemon folder " + folder.string() + " is not a folder", ENOTDIR,
                   DaemonError::Kind::Refused);
  }
  if (st.st_uid != ::geteuid()) {
    throw DaemonError(DaemonError::Kind::Refused,
                      "the daemon folder " + folder.string() + " belongs to another user");
  }
  if ((st.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw DaemonError(DaemonError::Kind::Refused,
                      "the daemon folder " + folder.string() + " is not private (mode " + mode +
                          "); give a new folder, or make this one 0700 yourself");
  }
}

std::optional<FolderLock> try_lock_folder(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kLockFile;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) throw os_error("could not open " + path.string(), errno);
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    throw os_error("could not lock " + path.string(), errno);
  }
  return FolderLock(std::move(fd));
}

bool lock_daemon_folder(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kLockFile;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

std::string make_token() {
  std::string token;
  for (int k = 0; k < 2; ++k) {
    unsigned char uuid[16];
    size_t got = 0;
    while (got < sizeof uuid) {
      const ssize_t n = ::getrandom(uuid + got, sizeof uuid - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw os_error("could not read random bytes", errno);
      }
      got += static_cast<size_t>(n);
    }
    uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x40);
    uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80);
    token += hex(uuid, sizeof uuid);
  }
  return token;
}

bool tokens_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(a[i]) ^
                                              static_cast<unsigned char>(b[i])));
  }
  return diff == 0;
}

void publish_file(const std::filesystem::path& folder, const std::string& name,
                  std::string_view content) {
  const std::filesystem::path temp = folder / (name + ".tmp");
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) throw os_error("could not create " + temp.string(), errno);
  // An older temporary file keeps its mode across O_CREAT: make it private before the content.
  if (::fchmod(fd.get(), 0600) != 0) throw os_error("could not make " + temp.string() + " private", errno);
  write_fully(fd.get(), content, temp.string());
  if (::fsync(fd.get()) != 0) throw os_error("could not sync " + temp.string(), errno);
  fd.reset();
  const std::filesystem::path target = folder / name;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    throw os_error("could not move " + temp.string() + " to " + target.string(), errno);
  }
}

std::string socket_path_for(const std::filesystem::path& folder) {
  const std::filesystem::path absolute = std::filesystem::absolute(folder).lexically_normal();
  std::string natural = (absolute / kSocketFile).string();
  if (natural.size() <= kMaxSocketPath) return natural;
  char name[40];
  std::snprintf(name, sizeof name, "pty-%016llx.sock",
                static_cast<unsigned long long>(fnv1a(absolute.string())));
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    const std::string dir = std::string(runtime) + "/vesk";
    const std::string path = dir + "/" + name;
    if (path.size() <= kMaxSocketPath && usable_private_dir(dir)) return path;
  }
  const std::string dir = "/tmp/vesk-" + std::to_string(::geteuid());
  if (!usable_private_dir(dir)) {
    throw DaemonError(DaemonError::Kind::Refused,
                      "the folder " + dir + " is not a folder of this user's alone");
  }
  return dir + "/" + name;
}

std::string read_whole_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    const int err = errno;
    throw os_error("could not read " + path.string(), err,
                   err == ENOENT ? DaemonError::Kind::NotFound : DaemonError::Kind::Io);
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error("could not read " + path.string(), errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace vesk::pty_daemon
