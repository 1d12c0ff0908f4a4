// The daemon folder: where a client finds and trusts the running daemon.
//
//   daemon.lock  held with an exclusive flock while a daemon runs (never written)
//   token        64 lowercase hex digits, mode 0600, new on every start
//   version      the release text of the daemon
//   address      absolute path of the daemon's socket, written last, once the socket listens
//   link.sock    the socket, unless its path is too long for a socket address; it then lives in
//                a short private folder ($XDG_RUNTIME_DIR/vesk or /tmp/vesk-<uid>), named by a
//                hash of the daemon folder
//
// `token`, `version` and `address` are each written to a file named with ".tmp" added and then
// renamed over their name, so a reader finds a whole file or none.
//
// The folder is 0700 and belongs to this user; its files are 0600.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pty_daemon/unix_socket.hpp"

namespace vesk::pty_daemon {

inline constexpr const char* kLockFile = "daemon.lock";
inline constexpr const char* kTokenFile = "token";
inline constexpr const char* kTokenTempFile = "token.tmp";
inline constexpr const char* kVersionFile = "version";
inline constexpr const char* kAddressFile = "address";
inline constexpr const char* kSocketFile = "link.sock";

// <home>/daemon/pty-v1
std::filesystem::path daemon_folder(const std::filesystem::path& home);

// Creates `folder` and its missing parents 0700. A folder that exists must be a real folder of
// this user with mode 0700 already; any other is refused (DaemonError Refused, naming it) and left
// as it is.
void prepare_private_folder(const std::filesystem::path& folder);

// The held lock of a daemon folder; released when dropped.
class FolderLock {
 public:
  explicit FolderLock(Fd fd) : fd_(std::move(fd)) {}

 private:
  Fd fd_;
};

// Takes the folder's lock without waiting; none when another process holds it.
std::optional<FolderLock> try_lock_folder(const std::filesystem::path& folder);

// True when a daemon holds the folder's lock (or the lock cannot be taken); false when the file
// cannot be opened or the lock was free.
bool lock_daemon_folder(const std::filesystem::path& folder);

// Two random version-4 UUIDs as 32 hex digits each.
std::string make_token();

// Same length and bytes, in time that does not depend on where they differ.
bool tokens_equal(std::string_view a, std::string_view b);

// Writes `content` to `name` in `folder` through `name`.tmp (0600, synced, then renamed over
// `name`): a reader sees the old whole file or the new whole one, never a part.
void publish_file(const std::filesystem::path& folder, const std::string& name,
                  std::string_view content);

// Where the daemon of `folder` puts its socket: `folder`/link.sock when that fits a socket
// address, else a file in the short private folder (which this creates and checks).
std::string socket_path_for(const std::filesystem::path& folder);

// Reads a whole file; throws `DaemonError` (NotFound when it is missing).
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace vesk::pty_daemon
