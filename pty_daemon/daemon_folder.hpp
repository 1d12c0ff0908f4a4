// The daemon folder: where a client finds and trusts the running daemon.
//
//   daemon.lock  held with an exclusive flock while a daemon runs (never written)
//   token        64 lowercase hex digits, mode 0600, new on every start (written via token.tmp)
//   version      the release text of the daemon
//   address      absolute path of the daemon's socket
//   link.sock    the socket, unless its path is too long for a socket address; it then lives in
//                a short private folder ($XDG_RUNTIME_DIR/vesk or /tmp/vesk-<uid>), named by a
//                hash of the daemon folder
//
// The folder is 0700 and must belong to this user.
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

// Creates `folder` with its parents, sets it to 0700 and checks that this user owns it.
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

// Writes `token` to token.tmp (0600), syncs it and renames it over `token`.
void write_token_file(const std::filesystem::path& folder, const std::string& token);

// Creates or truncates `path` with `content`.
void write_plain_file(const std::filesystem::path& path, std::string_view content);

// Where the daemon of `folder` puts its socket: `folder`/link.sock when that fits a socket
// address, else a file in the short private folder (which this creates and checks).
std::string socket_path_for(const std::filesystem::path& folder);

// Reads a whole file; throws `DaemonError` (NotFound when it is missing).
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace vesk::pty_daemon
