// The records of one agent turn's changes: the snapshot of a worktree taken when the turn
// begins (snake_case, as it crosses the remote protocol), and the changed files of the turn
// (camelCase, as the front end and the app database keep them).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "core/changes/change_list.hpp"
#include "core/json/json.hpp"

namespace vesk::core::turns {

namespace json = vesk::core::json;
using changes::ChangeKind;

// The SHA-256 of a small file's bytes, 64 lowercase hexadecimal digits.
struct ContentDigest {
  std::string sha256;
  bool operator==(const ContentDigest&) const = default;
};
VESK_JSON_RECORD(ContentDigest,
    .module("vesk_core::changes::turn_changes").transparent().fields(VESK_FIELD(sha256)))

// The target of a symbolic link.
struct LinkDigest {
  std::string target;
  bool operator==(const LinkDigest&) const = default;
};
VESK_JSON_RECORD(LinkDigest,
    .module("vesk_core::changes::turn_changes").transparent().fields(VESK_FIELD(target)))

// Size in bytes and modification time in nanoseconds since the Unix epoch (0 before it).
using MetadataDigest = std::tuple<uint64_t, unsigned __int128>;
struct MissingDigest {
  bool operator==(const MissingDigest&) const = default;
};
struct UnavailableDigest {
  bool operator==(const UnavailableDigest&) const = default;
};

// What a path held on disk.
struct Digest : std::variant<ContentDigest, MetadataDigest, LinkDigest, MissingDigest, UnavailableDigest> {
  using variant::variant;
  bool operator==(const Digest& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
  }
};
VESK_JSON_ENUM(Digest,
    .module("vesk_core::changes::turn_changes")
    .rename(json::Rename::Unchanged)
    .variants(json::newtype<ContentDigest>("Content"), json::tuple<MetadataDigest>("Metadata"),
              json::newtype<LinkDigest>("Link"), json::unit<MissingDigest>("Missing"),
              json::unit<UnavailableDigest>("Unavailable")))

// One dirty path of a snapshot.
struct PathState {
  std::optional<ChangeKind> staged;
  std::optional<ChangeKind> unstaged;
  std::optional<std::string> original_path;
  Digest digest;
  bool operator==(const PathState&) const = default;
};
VESK_JSON_RECORD(PathState,
    .module("vesk_core::changes::turn_changes")
    .rename(json::Rename::Snake)
    .fields(VESK_FIELD(staged), VESK_FIELD(unstaged), VESK_FIELD(original_path),
            VESK_FIELD(digest)))

// A worktree at one moment: HEAD and its dirty paths.
struct TurnSnapshot {
  std::optional<std::string> head;
  std::map<std::string, PathState> states;
  bool truncated = false;
  bool operator==(const TurnSnapshot&) const = default;
};
VESK_JSON_RECORD(TurnSnapshot,
    .module("vesk_core::changes::turn_changes")
    .rename(json::Rename::Snake)
    .fields(VESK_FIELD(head), VESK_FIELD(states), VESK_FIELD(truncated)))
VESK_JSON_EXTERN_CODEC(TurnSnapshot);

// The turn's time window in whole seconds since the Unix epoch, given by the caller.
struct TurnWindow {
  int64_t started_at = 0;
  int64_t ended_at = 0;
  bool shared = false;
  bool operator==(const TurnWindow&) const = default;

  // A window from unsigned seconds, each capped at the largest signed 64-bit value.
  static TurnWindow from_seconds(uint64_t started_at, uint64_t ended_at, bool shared);
};
VESK_JSON_RECORD(TurnWindow,
    .module("vesk_core::changes::turn_changes")
    .rename(json::Rename::Snake)
    .fields(VESK_FIELD(started_at), VESK_FIELD(ended_at), VESK_FIELD(shared)))

enum class TurnChangeKind { Added, Modified, Staged, Deleted, Committed, Reverted };
VESK_JSON_UNIT_ENUM(TurnChangeKind,
    .module("vesk_core::changes::turn_changes")
    .variants(VESK_UNIT(Added), VESK_UNIT(Modified),
              VESK_UNIT(Staged).doc(" Only the index changed: the file was staged during the turn."),
              VESK_UNIT(Deleted), VESK_UNIT(Committed).doc(" Committed during the turn."),
              VESK_UNIT(Reverted).doc(" It matches HEAD again without a commit, so the turn undid it.")))

struct TurnFile {
  std::string path;
  std::optional<std::string> original_path;
  TurnChangeKind kind = TurnChangeKind::Modified;
  bool operator==(const TurnFile&) const = default;
};
VESK_JSON_RECORD(TurnFile,
    .module("vesk_core::changes::turn_changes")
    .fields(VESK_FIELD(path).doc(" Relative to the worktree, with `/`."),
            VESK_FIELD(original_path).doc(" Where a renamed file came from."),
            VESK_FIELD(kind)))

struct TurnChanges {
  int64_t started_at = 0;
  int64_t ended_at = 0;
  bool shared = false;
  bool truncated = false;
  std::vector<TurnFile> files;
  bool operator==(const TurnChanges&) const = default;
};
VESK_JSON_RECORD(TurnChanges,
    .module("vesk_core::changes::turn_changes")
    .doc(" The files a turn changed, with its window. `truncated` says some files were not listed.")
    .fields(VESK_FIELD(started_at), VESK_FIELD(ended_at), VESK_FIELD(shared),
            VESK_FIELD(truncated), VESK_FIELD(files)))
VESK_JSON_EXTERN_CODEC(TurnChanges);

}  // namespace vesk::core::turns
