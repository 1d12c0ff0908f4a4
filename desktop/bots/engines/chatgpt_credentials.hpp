// The ChatGPT sign-in kept on disk: `chatgpt.json` in the bots root, one compact JSON object,
// 0600 (its temporary file too) in the 0700 bots root. The three tokens of each session are sealed
// by the user's sealer, each under its own key name; tokens written plain (before sealing) read and
// are sealed at the next save. A token whose seal does not open makes the whole file unreadable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/secrets/sealer.hpp"

namespace vesk::desktop::bots {

// The account an ID token named.
struct Identity {
  std::string subject;
  std::optional<std::string> email;
  bool operator==(const Identity&) const = default;
};
// clang-format off
VESK_JSON_RECORD(Identity, .module("vesk_ide_lib::bots::chatgpt_credentials").object_only()
    .fields(VESK_FIELD(subject), VESK_FIELD(email)))
// clang-format on

// The tokens of one signed-in session; the tokens are plain in memory.
struct Session {
  std::string subject;
  std::optional<std::string> email;
  std::string id_token;
  std::string access_token;
  std::string refresh_token;
  int64_t expires_at = 0;
  std::string scope;
  std::optional<int64_t> earliest_refresh_at;
  bool operator==(const Session&) const = default;
};
// clang-format off
VESK_JSON_RECORD(Session, .module("vesk_ide_lib::bots::chatgpt_credentials").object_only()
    .fields(VESK_FIELD(subject), VESK_FIELD(email), VESK_FIELD(id_token), VESK_FIELD(access_token),
            VESK_FIELD(refresh_token), VESK_FIELD(expires_at), VESK_FIELD(scope),
            VESK_FIELD(earliest_refresh_at).skip_if_none()))
// clang-format on

// A refreshed session whose ID token is not verified yet.
struct PendingRefresh {
  Session session;
  int64_t received_at = 0;
  bool operator==(const PendingRefresh&) const = default;
};
// clang-format off
VESK_JSON_RECORD(PendingRefresh, .module("vesk_ide_lib::bots::chatgpt_credentials").object_only()
    .fields(VESK_FIELD(session), VESK_FIELD(received_at)))
// clang-format on

struct Credentials {
  std::string client_id;
  std::string host_id;
  std::optional<Identity> account;
  bool plan_consent_missing = false;
  std::optional<Session> session;
  std::optional<PendingRefresh> pending_refresh;
  bool operator==(const Credentials&) const = default;
};
// clang-format off
VESK_JSON_RECORD(Credentials, .module("vesk_ide_lib::bots::chatgpt_credentials").object_only()
    .fields(VESK_FIELD(client_id), VESK_FIELD(host_id),
            VESK_FIELD(account).skip_if_none(), VESK_FIELD(plan_consent_missing).defaulted(),
            VESK_FIELD(session), VESK_FIELD(pending_refresh).skip_if_none()))
// clang-format on

inline constexpr std::string_view kPlaceholderClientId = "dynamic_agent_client";

// `<bots root>/chatgpt.json`.
std::filesystem::path chatgpt_credentials_path(const std::filesystem::path& bots_root);

// 1 to 200 ASCII letters, digits, "-" and "_", and not the placeholder.
bool valid_client_id(std::string_view client_id);

// `account`, else the subject and e-mail of `session`, else none.
std::optional<Identity> expected_identity(const Credentials& credentials);

// The stored credentials; none for a missing, unreadable, linked or unparsable file, or one
// whose sealed token does not open with `sealer`.
std::optional<Credentials> load_chatgpt_credentials(const std::filesystem::path& path,
                                                    const core::secrets::Sealer& sealer);

// Writes the credentials with their tokens sealed (0600, through a temporary file and one rename;
// the folder is made 0700 when missing). Throws std::system_error with the system's failure.
void save_chatgpt_credentials(const std::filesystem::path& path,
                              const core::secrets::Sealer& sealer, const Credentials& credentials);

// Remembers the expected identity as `account`, then drops `session` and `pending_refresh`.
void forget_chatgpt_session(Credentials& credentials);

}  // namespace vesk::desktop::bots
