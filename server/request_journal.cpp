#include "server/request_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

#include "core/fs/private_folder.hpp"
#include "core/json/error.hpp"
#include "core/text/trim.hpp"
#include "rpc/journal_fingerprint.hpp"

namespace vesk::server {
namespace fs = std::filesystem;
namespace json = core::json;

namespace {

constexpr auto kSweepAge = std::chrono::seconds(86'400);

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

std::string errno_text() {
  return std::strerror(errno);
}

// True when the folder itself (not what a link names) is a directory of ours with no group or
// other permission bits.
bool is_private_folder(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && (st.st_mode & 077) == 0 && st.st_uid == ::geteuid();
}

std::string id_hex(const json::Uuid& id) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t byte : id.bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 15]);
  }
  return out;
}

// A fresh ".tmp" + 6 letters and digits name in `folder`, created exclusively (0600).
std::pair<fs::path, int> create_temporary(const fs::path& folder) {
  static const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name.push_back(alphabet[random() % 62]);
    fs::path path = folder / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return {path, fd};
    if (errno != EEXIST) throw std::system_error(errno, std::generic_category(), "create");
  }
  throw std::system_error(EEXIST, std::generic_category(), "create");
}

void write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    done += static_cast<size_t>(wrote);
  }
}

void sync_folder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0 || ::fsync(fd.fd) != 0) throw std::system_error(errno, std::generic_category());
}

// Writes `bytes` to a temporary file in `folder`, flushed, then renames it to `target`:
// replacing it, or (with `no_replace`) only where nothing exists, returning false then.
bool place_file(const fs::path& folder, const fs::path& target, std::string_view bytes,
                bool no_replace) {
  auto [temporary, raw] = create_temporary(folder);
  Fd fd(raw);
  try {
    write_all(fd.fd, bytes);
    if (::fsync(fd.fd) != 0) throw std::system_error(errno, std::generic_category());
    if (no_replace) {
      if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
          0) {
        if (errno != EEXIST) throw std::system_error(errno, std::generic_category());
        ::unlink(temporary.c_str());
        return false;
      }
    } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
      throw std::system_error(errno, std::generic_category());
    }
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  sync_folder(folder);
  return true;
}

std::string read_whole(int fd) {
  std::string out;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    if (got == 0) return out;
    out.append(chunk, static_cast<size_t>(got));
  }
}

fs::path journal_folder() {
  if (const char* dir = std::getenv("VESK_SERVER_STATE_DIR")) return fs::path(dir);
  fs::path folder = executable_folder();
  if (folder.empty()) throw StateFolderError("cannot find the server executable");
  return folder / "rpc-requests";
}

void sweep(const fs::path& folder, std::chrono::system_clock::time_point now) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename() == "journal-id") continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (changed > now) continue;
    if (now - changed >= kSweepAge) ::unlink(it->path().c_str());
  }
}

}  // namespace

fs::path executable_folder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return self.parent_path();
}

fs::path default_state_dir() {
  if (const char* home = std::getenv("HOME")) return fs::path(home) / ".vesk-server";
  fs::path folder = executable_folder();
  return folder.empty() ? fs::path(".") : folder;
}

void ensure_private_dir(const fs::path& folder) {
  try {
    core::fs::create_private_folders(folder);
  } catch (const std::system_error& e) {
    throw StateFolderError(e.code().message());
  }
  if (!is_private_folder(folder)) {
    throw StateFolderError("the server state directory must be private");
  }
}

RequestJournal open_request_journal(std::chrono::system_clock::time_point now) {
  const fs::path folder = journal_folder();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw StateFolderError(errno_text());
  if (!is_private_folder(folder)) throw StateFolderError("the RPC journal must be private");
  const fs::path id_file = folder / "journal-id";
  try {
    struct stat st {};
    if (::lstat(id_file.c_str(), &st) != 0) {
      place_file(folder, id_file, json::Uuid::v4().to_string() + "\n", true);
    }
    Fd fd(::open(id_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.fd < 0) throw std::system_error(errno, std::generic_category());
    const std::string whole = read_whole(fd.fd);
    RequestJournal journal{folder, {}};
    std::string failure;
    if (!json::Uuid::parse(core::text::trim(whole), journal.id, failure))
      throw StateFolderError(failure);
    sweep(folder, now);
    return journal;
  } catch (const std::system_error& e) {
    throw StateFolderError(e.code().message());
  }
}

void forget_request(const RequestJournal& journal, const json::Uuid& id) {
  const std::string hex = id_hex(id);
  ::unlink((journal.folder / (hex + ".reply")).c_str());
  ::unlink((journal.folder / (hex + ".request")).c_str());
}

JournaledReply answer_journaled(const RequestJournal& journal, const json::Uuid& id,
                                const rpc::Request& request,
                                const std::function<rpc::ResponseResult()>& run) {
  const std::string hex = id_hex(id);
  const fs::path request_file = journal.folder / (hex + ".request");
  const fs::path reply_file = journal.folder / (hex + ".reply");
  std::string fingerprint;
  std::string recorded;
  Fd fd(-1);
  try {
    fd.fd =
        ::open(request_file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd.fd < 0) throw std::system_error(errno, std::generic_category());
    while (::flock(fd.fd, LOCK_EX) != 0) {
      if (errno != EINTR) throw std::system_error(errno, std::generic_category());
    }
    fingerprint = rpc::journal_fingerprint(request);
    recorded = read_whole(fd.fd);
    if (recorded.empty()) {
      write_all(fd.fd, fingerprint);
      if (::fsync(fd.fd) != 0) throw std::system_error(errno, std::generic_category());
      sync_folder(journal.folder);
    }
  } catch (const std::system_error& e) {
    throw JournalRefusal("remote RPC journal: " + e.code().message());
  }

  if (recorded.empty()) {
    JournaledReply answer{run(), true};
    try {
      place_file(journal.folder, reply_file, json::to_string(answer.reply), false);
    } catch (const std::exception& e) {
      // The request ran: its reply still goes out, but nothing can replay it.
      std::fprintf(stderr, "remote RPC journal: %s\n", e.what());
      answer.stored = false;
    }
    return answer;
  }
  if (recorded != fingerprint) {
    throw JournalRefusal("The remote request ID was reused for different arguments.");
  }
  Fd reply(::open(reply_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (reply.fd < 0) {
    if (errno == ENOENT) {
      throw JournalRefusal(
          "The server cannot identify the outcome of an earlier attempt. Refresh the remote "
          "worktree before retrying.");
    }
    throw JournalRefusal("remote RPC journal: " + errno_text());
  }
  try {
    return {json::from_str<rpc::ResponseResult>(read_whole(reply.fd)), true};
  } catch (const std::system_error& e) {
    throw JournalRefusal("remote RPC journal: " + e.code().message());
  } catch (const json::Error& e) {
    throw JournalRefusal(std::string("remote RPC journal: ") + e.message());
  }
}

}  // namespace vesk::server
