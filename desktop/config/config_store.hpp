// The config store: the one owner of `config.json` under the home directory.
//
// It holds the effective settings that the rest of the program copies out at each use, with the
// defaults, the validation issues and the state of the file. Saves are serialised and written
// sparse (only settings that differ from their defaults; keys the program does not know stay in
// place, in order) through a unique temporary file and a rename, so the file is always either the
// old or the new one. A file that is not valid JSON is never overwritten: its settings fall back to
// the defaults and saves are refused until it is fixed by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/whole_text.hpp"
#include "core/json/json.hpp"
#include "desktop/config/app_config.hpp"

namespace vesk::desktop::config {
namespace json = vesk::core::json;

// What the front end sees of the settings.
struct ConfigSnapshot {
  AppConfig config;
  AppConfig defaults;
  std::vector<ConfigIssue> issues;
  std::string path;
  bool file_exists = false;
  bool file_broken = false;
  bool operator==(const ConfigSnapshot&) const = default;
};
VESK_JSON_RECORD(
    ConfigSnapshot,
    .module("vesk_ide_lib::config::config_store")
        .doc(" What the interface sees: the effective settings plus everything it should warn "
             "about.")
        .fields(VESK_FIELD(config),
                VESK_FIELD(defaults).doc(" What each setting is when the file does not set it. The "
                                         "interface reads defaults from here."),
                VESK_FIELD(issues), VESK_FIELD(path), VESK_FIELD(file_exists),
                VESK_FIELD(file_broken)
                    .doc(" The file exists but is not valid JSON, so settings cannot be saved over "
                         "it.")))

// The file's last-write time and size, as the file system reports them.
struct FileFingerprint {
  int64_t modified_seconds = 0;
  int64_t modified_nanoseconds = 0;
  uint64_t size = 0;
  bool operator==(const FileFingerprint&) const = default;
};

// One load of the file; replaced whole by every load.
struct LoadedConfig {
  std::optional<FileFingerprint> fingerprint;  // present when the metadata could be read
  ConfigSnapshot snapshot;
};

// Its text quotes the refused values, which may hold a NUL: the whole text is `message()`.
class ConfigStoreError : public std::runtime_error, public core::WholeTextError {
 public:
  enum class Kind {
    Access,      // the file could not be read or written
    BrokenFile,  // the file is not valid JSON, or not an object
    Invalid,     // the settings have validation issues
  };

  static ConfigStoreError access(const std::filesystem::path& path, std::string_view io_error);
  static ConfigStoreError broken_file(std::string_view detail);
  static ConfigStoreError invalid(std::vector<ConfigIssue> issues);

  Kind kind() const { return kind_; }
  const std::vector<ConfigIssue>& issues() const { return issues_; }

 private:
  ConfigStoreError(Kind kind, std::string text, std::vector<ConfigIssue> issues)
      : std::runtime_error(text),
        core::WholeTextError(std::move(text)),
        kind_(kind),
        issues_(std::move(issues)) {}

  Kind kind_;
  std::vector<ConfigIssue> issues_;
};

class ConfigStore {
 public:
  // Loads `path`; `home` is the user's home folder against which a leading "~" is expanded.
  // Loading never fails: whatever is wrong with the file ends up in the flags and issues.
  ConfigStore(std::filesystem::path path, std::filesystem::path home);
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& home() const { return home_; }

  // Copies of the current state, taken under the lock.
  AppConfig current_config() const;
  ConfigSnapshot config_snapshot() const;
  bool performance_enabled() const;
  // `worktrees.directory` expanded against the home folder; nothing when unset.
  std::optional<std::filesystem::path> worktree_directory() const;

  // Checks, merges into the file as it is now, writes and reloads; returns what the file now
  // says. Throws ConfigStoreError; a refused save changes neither the file nor the state.
  ConfigSnapshot save_config(const AppConfig& config);
  // Creates the file holding "{}" when its metadata cannot be read, then reloads. Throws
  // ConfigStoreError (Access).
  void ensure_config_file();
  // Loads the file again and returns the new snapshot.
  ConfigSnapshot reload_config();
  // The watcher's check: loads again when the file's fingerprint changed (or it appeared or
  // vanished) and returns the new snapshot; nothing when unchanged.
  std::optional<ConfigSnapshot> reload_if_changed();

 private:
  const std::filesystem::path path_;
  const std::filesystem::path home_;
  mutable std::mutex mutex_;  // guards loaded_
  LoadedConfig loaded_;
  std::mutex save_mutex_;  // one write of the file at a time; taken before mutex_
};

// Reads and validates the settings file.
LoadedConfig load_config_file(const std::filesystem::path& path, const std::filesystem::path& home);

// Writes the object as indented JSON with a final line feed through a unique temporary file
// beside `path`, then renames it over `path` (or, without `replace`, only when `path` does not
// exist yet). A replaced file keeps its mode; a new one is 0600. Creates missing parent folders
// (0700). Throws ConfigStoreError (Access).
void write_config_file(const std::filesystem::path& path, const json::Object& object,
                       bool replace = true);

// True when `file_name` is the name of a temporary file that write_config_file makes beside `path`
// ("config.json.XXXXXX.tmp"); one left by a process killed mid-save is removed at the next start.
bool is_config_temporary(const std::filesystem::path& path, std::string_view file_name);

// Sets (a value) or removes (nothing) the member at the key parts inside the file's object.
// Setting keeps an existing member's place and creates missing objects; removing drops objects
// that it leaves empty.
void set_or_remove_setting(json::Object& object, std::span<const std::string_view> parts,
                           const std::optional<json::Value>& value);

}  // namespace vesk::desktop::config
