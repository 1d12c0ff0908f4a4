// File access inside bot folders that never follows a link. A bot can change what lies in its own
// folder, so a link planted there must never lead a read, a write or a removal elsewhere:
// - every folder on the way is opened relative to its parent's descriptor, without following a
//   link, and stays open while it is held, so a folder swapped for a link meanwhile changes
//   nothing for the holder;
// - a file is opened without following a link, non-blocking, and used only when it is a regular
//   file with a single hard link;
// - a write goes to a new temporary sibling (created exclusively), is flushed, and then replaces
//   the target by one rename (or is linked to a name that must be new), so a reader never sees
//   half a file;
// - removals unlink names through the held folders, so a link is removed itself and its target
//   survives.
// Folders made here are 0700, files 0600. The bots root itself is the user's: it may be a link.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/whole_text.hpp"

namespace vesk::desktop::bots {

// A failure of this layer: a kind the callers map to their own errors, the errno when the file
// system refused, and a text that names the path.
class NoFollowError : public std::runtime_error, public core::WholeTextError {
 public:
  enum class Kind {
    InvalidInput,   // not a plain name; a folder or other object where a file is expected, or
                    // the reverse; a file with more than one hard link
    LinkMet,        // a symbolic link where a file or folder was to be opened
    NotFound,       // no entry of that name
    TooLarge,       // a file longer than the limit of a read
    InvalidData,    // text that is not UTF-8
    AlreadyExists,  // a create-new write whose name exists
    Failed,         // the file system's own failure
  };
  NoFollowError(Kind kind, std::string message, int code = 0)
      : std::runtime_error(message), WholeTextError(std::move(message)), kind_(kind), code_(code) {}
  Kind kind() const { return kind_; }
  int code() const { return code_; }

 private:
  Kind kind_;
  int code_;
};

// A folder held open, with every held folder above it (up to the root it was opened from).
// Copies share the descriptors; the last copy closes them.
class HeldFolder {
 public:
  const std::filesystem::path& path() const { return path_; }
  int fd() const { return handles_.back()->fd; }

 private:
  struct Handle {
    int fd = -1;
    explicit Handle(int f) : fd(f) {}
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
  };
  HeldFolder(std::filesystem::path path, std::vector<std::shared_ptr<const Handle>> handles)
      : path_(std::move(path)), handles_(std::move(handles)) {}

  std::filesystem::path path_;
  std::vector<std::shared_ptr<const Handle>> handles_;

  friend HeldFolder open_held_root(const std::filesystem::path& path);
  friend HeldFolder open_held_subdir(const HeldFolder& held, std::string_view name);
};

// An open file of a held folder, closed on destruction.
class HeldFile {
 public:
  HeldFile(int fd, struct stat info) : fd_(fd), info_(info) {}
  HeldFile(HeldFile&& other) noexcept : fd_(other.fd_), info_(other.info_) { other.fd_ = -1; }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  HeldFile& operator=(HeldFile&&) = delete;
  ~HeldFile();
  int fd() const { return fd_; }
  const struct stat& info() const { return info_; }

 private:
  int fd_;
  struct stat info_;
};

// The message of a link met on the way.
inline constexpr std::string_view kLinkMet = "a link was met, which Vesk does not follow";

// One path component: not empty, not "." or "..", without "/", "\" or NUL. Throws InvalidInput.
void check_plain_name(std::string_view name);

// The folder at `path` (links on the way to it are followed: the root is the user's choice).
HeldFolder open_held_root(const std::filesystem::path& path);
// The folder's own path as its descriptor holds it, with no link in it (for openers that take a
// name and refuse links on it, as SQLite's no-follow open does). Failed, or NotFound once the
// folder was removed.
std::filesystem::path held_real_path(const HeldFolder& held);
// The child folder `name`; a link there fails with LinkMet, anything else but a folder with
// InvalidInput, a missing one with NotFound.
HeldFolder open_held_subdir(const HeldFolder& held, std::string_view name);
// Creates the child folder `name` (0700) when missing and opens it as above.
HeldFolder create_held_subdir(const HeldFolder& held, std::string_view name);

// Creates the child folder `name` (0700) as a new folder and opens it; none when the name exists.
std::optional<HeldFolder> create_new_held_subdir(const HeldFolder& held, std::string_view name);

// The regular, singly linked file `name`, open for reading.
HeldFile open_bot_file_no_follow(const HeldFolder& held, std::string_view name);
// The whole file `name` as UTF-8 text of at most `limit` bytes.
std::string read_text_no_follow(const HeldFolder& held, std::string_view name, size_t limit);
// The limit of a file read whole, whatever its size (one below the largest size, so that the
// reader's "one byte more" still fits).
inline constexpr size_t kWholeFile = std::numeric_limits<size_t>::max() - 1;

enum class EntryKind { Folder, File, Link, Other };
struct HeldEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};
// What the entry `name` is (never following a link), or none when there is no such entry.
std::optional<EntryKind> entry_kind_no_follow(const HeldFolder& held, std::string_view name);
// At most `limit` entries of the held folder ("." and ".." left out), in the file system's order.
std::vector<HeldEntry> list_held_entries(const HeldFolder& held, size_t limit);

enum class WriteMode { Replace, CreateNew };
// The temporary sibling's name: ".home-<uuid>.tmp" for home documents; ".tmp" and 32 random hex
// digits for the connections marker.
enum class TemporaryName { Home, Marker };
// Writes the file `name` (0600) through a temporary sibling: Replace renames it over an existing
// file; CreateNew renames it to `name` only while the name is free and fails with AlreadyExists
// when it is taken, leaving that entry alone. On failure the target is as it was and no temporary
// stays.
void write_file_no_follow(const HeldFolder& held, std::string_view name, std::string_view bytes,
                          WriteMode mode, TemporaryName temporary = TemporaryName::Home);
inline void replace_file_no_follow(const HeldFolder& held, std::string_view name,
                                   std::string_view bytes) {
  write_file_no_follow(held, name, bytes, WriteMode::Replace);
}
inline void create_file_no_follow(const HeldFolder& held, std::string_view name,
                                  std::string_view bytes,
                                  TemporaryName temporary = TemporaryName::Home) {
  write_file_no_follow(held, name, bytes, WriteMode::CreateNew, temporary);
}

// Removes the entry `name` with everything below it. Links met are removed themselves; their
// targets are never entered. A missing entry is no failure.
void remove_tree_no_follow(const HeldFolder& held, std::string_view name);

}  // namespace vesk::desktop::bots
