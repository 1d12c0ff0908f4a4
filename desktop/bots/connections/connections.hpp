// The app-wide store of every bot's inbound connections, `<home>/bots/bot-connections.json`: one
// compact JSON array of `Connection`, each `token` sealed at rest. One lock serialises every
// read-modify-write of the file; the direct webhooks are also kept in an index the local receiver
// reads without touching the file. A bot folder's `.connections-owner` marker names its
// incarnation, so that the connections of a deleted bot never pass to a new bot of the same id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/http/http_client.hpp"
#include "core/secrets/sealer.hpp"
#include "desktop/bots/connections/records.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kBotConnectionsFile = "bot-connections.json";
inline constexpr std::string_view kConnectionsOwnerFile = ".connections-owner";
inline constexpr std::string_view kBotConnectionsLog = "vesk_ide_lib::bots::bot_connections";
// The most connections the file keeps (a bot's stale ones not counted).
inline constexpr size_t kMaxConnections = 24;
inline constexpr size_t kBotConnectionsFileLimit = 524'288;

inline constexpr std::string_view kConnectionsUnreadable =
    "Could not read or save bot connections.";
inline constexpr std::string_view kConnectionsLocked = "Could not lock bot connections.";
inline constexpr std::string_view kConnectionNotFound = "Connection not found.";

// A refusal of the connections store, its actions or the relay: the text is what the front end
// shows.
class ConnectionError : public ipc::AppError {
 public:
  explicit ConnectionError(std::string_view message)
      : ipc::AppError(ipc::IpcErrorKind::ChangeRefused, std::string(message)) {}
};

// What the connections ask of the connector catalog.
class ConnectionCatalog {
 public:
  virtual ~ConnectionCatalog() = default;
  // True when the bot exists and its folder's marker equals `owner`.
  virtual bool bot_owner_matches(std::string_view bot, std::string_view owner) const = 0;
  // The bot incarnation's GitHub event grant for the repository id; none when not granted.
  virtual std::optional<GitEventGrant> github_grant(std::string_view bot,
                                                    std::string_view incarnation,
                                                    std::string_view repository_id) const = 0;
  // Whether the catalog still confirms this grant for the bot incarnation.
  virtual bool confirms_grant(std::string_view bot, std::string_view incarnation,
                              const GitEventGrant& grant) const = 0;
};

// A direct webhook as the receiver checks its signatures.
struct DirectSource {
  std::shared_ptr<const std::string> secret;
  std::optional<uint8_t> signing_version;
};

class BotConnections {
 public:
  BotConnections(std::filesystem::path path, std::shared_ptr<const core::secrets::Sealer> sealer);

  const std::filesystem::path& path() const { return path_; }
  // The relay's client and the client of the local test delivery: five seconds per call.
  const core::http::HttpClient& relay_client() const { return relay_client_; }
  const core::http::HttpClient& loopback_client() const { return loopback_client_; }

  // Every read or write of the file holds this lock.
  std::unique_lock<std::mutex> lock_file() { return std::unique_lock<std::mutex>(file_lock_); }

  // The index entry of a direct webhook, or none.
  std::optional<DirectSource> direct_source(std::string_view id) const;
  void rebuild_direct_sources(const std::vector<Connection>& all);

  void set_change_listener(std::function<void(const std::string& bot)> listener);
  void announce(const std::string& bot) const;
  // Set once; later values are dropped.
  void set_catalog(std::shared_ptr<const ConnectionCatalog> catalog);
  std::shared_ptr<const ConnectionCatalog> catalog() const;

  // The file's list (missing: empty), tokens opened. Throws ConnectionError.
  std::vector<Connection> read_file() const;
  // Writes the list, tokens sealed. Throws ConnectionError.
  void write_file(const std::vector<Connection>& all) const;

 private:
  std::filesystem::path path_;
  std::shared_ptr<const core::secrets::Sealer> sealer_;
  core::http::HttpClient relay_client_;
  core::http::HttpClient loopback_client_;
  std::mutex file_lock_;
  mutable std::mutex index_lock_;  // always taken after file_lock_
  std::unordered_map<std::string, DirectSource> direct_sources_;
  mutable std::mutex hooks_lock_;
  std::function<void(const std::string&)> change_listener_;
  std::shared_ptr<const ConnectionCatalog> catalog_;
};

// `<home>/bots/bot-connections.json`.
std::filesystem::path bot_connections_path(const std::filesystem::path& home);

// The stored list; the caller holds the file lock.
std::vector<Connection> load_bot_connections(const BotConnections& store);
// Writes the list and then rebuilds the direct-source index; the caller holds the file lock.
void save_bot_connections(BotConnections& store, const std::vector<Connection>& all);

// The form actions, listings and the relay collection use: a shared attachment carries its
// source's token and state, a connection whose grant is no longer confirmed is not enabled.
Connection resolve_connection(const BotConnections& store, const std::vector<Connection>& all,
                              const Connection& connection);
bool is_direct_webhook(const Connection& connection);
bool is_shared_attachment(const Connection& connection);
bool is_relay_connection(const Connection& connection);

// The index of the first connection of this bot and incarnation with that id, or none.
std::optional<size_t> find_connection_index(const std::vector<Connection>& all,
                                            std::string_view bot, std::string_view incarnation,
                                            std::string_view id);

// The resolved connection; "Connection not found." when there is none.
Connection find_bot_connection(BotConnections& store, std::string_view bot,
                               std::string_view incarnation, std::string_view id);
// Whether that connection is a direct webhook; errors as `find_bot_connection`.
bool lookup_bot_connection(BotConnections& store, std::string_view bot,
                           std::string_view incarnation, std::string_view id);
// The resolved views of the bot incarnation's connections in file order, as the trigger sources
// are made from (`trigger_sources`); an empty incarnation has none and reads no file.
std::vector<ConnectionView> list_source_views(BotConnections& store, std::string_view bot,
                                              std::string_view incarnation);
bool has_direct_connections(BotConnections& store);
void reload_direct_sources(BotConnections& store);
// The enabled relay connections that are not shared attachments, in file order.
std::vector<Connection> list_refreshable_connections(BotConnections& store);
void notify_connections_changed(const BotConnections& store, const std::string& bot);
// Announces every bot attached to the connection `id`, once per attachment, in file order.
void notify_shared_connection(BotConnections& store, std::string_view id);

// The marker of the bot folder, none when there is none. Throws ConnectionError.
std::optional<std::string> read_connections_owner(const std::filesystem::path& folder);
// The marker, made when missing; two claims at once both get the one that was written.
std::string claim_connections_owner(const std::filesystem::path& folder);
// True when the bot folder `<root>/<bot>` exists and its marker equals `owner`.
bool bot_owner_matches(const std::filesystem::path& root, std::string_view bot,
                       std::string_view owner);

// 32 lowercase hex digits of a random version-4 UUID.
std::string new_connection_id();
// 32 random bytes as 64 lowercase hex digits. Throws ConnectionError when the source fails.
std::string new_connection_secret();
bool is_hex_text(std::string_view text, size_t length);

}  // namespace vesk::desktop::bots
