// The decision model's access key, `teb.key` in the bots root: the key sealed by the user's
// sealer, 0600 in the 0700 bots root (a plain key written by hand or before sealing reads too and
// is sealed at start). Only these functions read or write it; the key is never
// logged, never put into an error text and never answered to the front end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/secrets/sealer.hpp"

namespace vesk::desktop::bots {

// Whether a key is saved; the key itself never leaves the back end.
struct TebStatus {
  bool configured = false;
  bool operator==(const TebStatus&) const = default;
};
// clang-format off
VESK_JSON_RECORD(TebStatus, .module("vesk_ide_lib::bots::bots_commands")
    .doc(" Whether a Teb key is saved. The key itself never leaves the backend.")
    .fields(VESK_FIELD(configured)))
// clang-format on

// `<bots root>/teb.key`.
std::filesystem::path decision_key_path(const std::filesystem::path& bots_root);

// The saved key, trimmed of surrounding white space; none when the file is missing, unreadable,
// reached through a link, blank, or sealed but not opening with this sealer.
std::optional<std::string> read_decision_key(const std::filesystem::path& key_file,
                                             const core::secrets::Sealer& sealer);

// Trims the key and stores it sealed (0600, through a temporary file and one rename; the folder is
// created 0700 when missing). Throws BotError: InvalidKey for an empty key, one of more than 512
// characters or one holding white space or a control character (nothing is written);
// FolderAccess when the file cannot be written (the previous key stays).
void store_decision_key(const std::filesystem::path& key_file, const core::secrets::Sealer& sealer,
                        std::string_view key);

// Rewrites a plain key sealed; a missing, sealed or unusable file stays as it is.
void seal_plain_decision_key(const std::filesystem::path& key_file,
                             const core::secrets::Sealer& sealer);

// Removes the key file; a missing one is no failure. Throws BotError (FolderAccess).
void clear_decision_key(const std::filesystem::path& key_file);

// Whether `read_decision_key` finds a key.
TebStatus decision_key_status(const std::filesystem::path& key_file,
                              const core::secrets::Sealer& sealer);

}  // namespace vesk::desktop::bots
