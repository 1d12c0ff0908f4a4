// The record of which hook commands and permission rules the program wrote into which agent
// configuration file ("hook-ownership.json"), so that it can tell its own entries from the
// user's after the executable moved.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk::core::agents {

struct Owned {
  std::vector<std::string> commands;
  std::vector<std::string> rules;
  bool operator==(const Owned&) const = default;
};

// Config file path text to what the program wrote there.
using OwnershipRecord = std::map<std::string, Owned>;

// Reads the record. A missing file is empty; so is a broken one: bytes that are not UTF-8 or do
// not parse (an object of {commands, rules} objects naming no member twice, or [commands, rules]
// pairs). A failure to read the file is `UpdateFailed`, so a passing error never makes the record
// look empty.
OwnershipRecord read_hook_ownership(const std::filesystem::path& record_path);

// The file's entry in the record, with the current command and rule appended when given: every
// command line and rule that counts as the program's in that file. Takes no lock.
Owned owned_entries_for(const std::filesystem::path& record_path,
                        const std::filesystem::path& config_path,
                        const std::optional<std::string>& current_command,
                        const std::optional<std::string>& current_rule);

// Replaces the file's entry (an empty entry drops its key) under one process-wide lock and writes
// the record atomically. A broken record is first renamed to "hook-ownership.json.bad" and
// counts as empty. Failures are `UpdateFailed` for the record.
void record_hook_ownership(const std::filesystem::path& record_path,
                           const std::filesystem::path& config_path, const Owned& entry);

}  // namespace vesk::core::agents
