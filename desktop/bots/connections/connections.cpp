#include "desktop/bots/connections/connections.hpp"

#include <sys/random.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "core/files/capped_read.hpp"
#include "core/files/text.hpp"
#include "core/fs/atomic_write.hpp"
#include "core/fs/private_folder.hpp"
#include "core/json/uuid.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

namespace fs = std::filesystem;
namespace json = core::json;

namespace {

// The associated data of a sealed token: a token moved into another field does not open.
constexpr std::string_view kTokenField = "bot-connections.token";
constexpr size_t kMarkerLength = 32;

// The relay is reached through the environment's proxy, when it names one; the local receiver
// always directly.
core::http::HttpClient five_second_client(bool environment_proxy) {
  core::http::HttpSettings settings;
  // Relays under test and the local receiver answer on plain http at a loopback address; the
  // origin check of the relay address admits no other plain http.
  settings.loopback_http = true;
  settings.extra_ca_file = core::http::test_ca_file();
  settings.environment_proxy = environment_proxy;
  return core::http::HttpClient(settings);
}

[[noreturn]] void unreadable() {
  throw ConnectionError(kConnectionsUnreadable);
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The bot folder `folder`, held without following a link on its last step.
HeldFolder hold_bot_folder(const fs::path& folder) {
  try {
    const HeldFolder parent = open_held_root(folder.parent_path());
    return open_held_subdir(parent, folder.filename().string());
  } catch (const NoFollowError&) {
    unreadable();
  }
}

std::optional<std::string> read_marker_in(const HeldFolder& held) {
  try {
    const std::optional<EntryKind> kind = entry_kind_no_follow(held, kConnectionsOwnerFile);
    if (!kind) return std::nullopt;
    if (*kind != EntryKind::File) unreadable();
    const HeldFile file = open_bot_file_no_follow(held, kConnectionsOwnerFile);
    if (file.info().st_size != static_cast<off_t>(kMarkerLength)) unreadable();
    std::string text = read_text_no_follow(held, kConnectionsOwnerFile, kMarkerLength + 1);
    if (text.size() != kMarkerLength) unreadable();
    for (char c : text) {
      if (!is_hex_digit(c)) unreadable();
    }
    return text;
  } catch (const NoFollowError& e) {
    if (e.kind() == NoFollowError::Kind::NotFound) return std::nullopt;
    unreadable();
  }
}

}  // namespace

BotConnections::BotConnections(fs::path path, std::shared_ptr<const core::secrets::Sealer> sealer)
    : path_(std::move(path)),
      sealer_(std::move(sealer)),
      relay_client_(five_second_client(true)),
      loopback_client_(five_second_client(false)) {}

std::optional<DirectSource> BotConnections::direct_source(std::string_view id) const {
  const std::lock_guard<std::mutex> guard(index_lock_);
  const auto found = direct_sources_.find(std::string(id));
  if (found == direct_sources_.end()) return std::nullopt;
  return found->second;
}

void BotConnections::rebuild_direct_sources(const std::vector<Connection>& all) {
  std::unordered_map<std::string, DirectSource> index;
  for (const Connection& c : all) {
    if (c.view.local_url && c.view.kind == ConnectionKind::Generic) {
      index[c.view.id] =
          DirectSource{std::make_shared<const std::string>(c.token), c.view.signing_version};
    }
  }
  const std::lock_guard<std::mutex> guard(index_lock_);
  direct_sources_ = std::move(index);
}

void BotConnections::set_change_listener(std::function<void(const std::string&)> listener) {
  const std::lock_guard<std::mutex> guard(hooks_lock_);
  change_listener_ = std::move(listener);
}

void BotConnections::announce(const std::string& bot) const {
  std::function<void(const std::string&)> listener;
  {
    const std::lock_guard<std::mutex> guard(hooks_lock_);
    listener = change_listener_;
  }
  if (!listener) return;
  try {
    listener(bot);
  } catch (const std::exception&) {
    // A listener that fails is its own concern.
  }
}

void BotConnections::set_catalog(std::shared_ptr<const ConnectionCatalog> catalog) {
  const std::lock_guard<std::mutex> guard(hooks_lock_);
  if (!catalog_) catalog_ = std::move(catalog);
}

std::shared_ptr<const ConnectionCatalog> BotConnections::catalog() const {
  const std::lock_guard<std::mutex> guard(hooks_lock_);
  return catalog_;
}

std::vector<Connection> BotConnections::read_file() const {
  const core::files::CappedRead read =
      core::files::read_regular_file_capped(path_, kBotConnectionsFileLimit);
  if (read.status == core::files::CappedRead::Status::Failed && read.error == ENOENT) return {};
  if (read.status != core::files::CappedRead::Status::Ok) unreadable();
  std::vector<Connection> all;
  try {
    all = json::from_str<std::vector<Connection>>(read.bytes);
    for (Connection& c : all) {
      if (core::secrets::is_sealed(c.token)) c.token = sealer_->open(kTokenField, c.token);
    }
  } catch (const std::exception&) {
    unreadable();
  }
  return all;
}

void BotConnections::write_file(const std::vector<Connection>& all) const {
  std::vector<Connection> sealed = all;
  std::string text;
  try {
    for (Connection& c : sealed) {
      if (!c.token.empty()) c.token = sealer_->seal(kTokenField, c.token);
    }
    text = json::to_string(sealed);
  } catch (const std::exception&) {
    unreadable();
  }
  // A file past the read limit would make every later read fail: such a list is not stored.
  if (text.size() > kBotConnectionsFileLimit) unreadable();
  try {
    core::fs::create_private_folders(path_.parent_path());
    core::fs::write_file_atomically(path_, text, 0600);
  } catch (const std::exception&) {
    unreadable();
  }
}

fs::path bot_connections_path(const fs::path& home) {
  return home / "bots" / kBotConnectionsFile;
}

std::vector<Connection> load_bot_connections(const BotConnections& store) {
  return store.read_file();
}

void save_bot_connections(BotConnections& store, const std::vector<Connection>& all) {
  store.write_file(all);
  store.rebuild_direct_sources(all);
}

bool is_direct_webhook(const Connection& connection) {
  return connection.view.local_url.has_value();
}
bool is_shared_attachment(const Connection& connection) {
  return connection.shared_id.has_value();
}
bool is_relay_connection(const Connection& connection) {
  return !is_direct_webhook(connection) && !is_shared_attachment(connection);
}

Connection resolve_connection(const BotConnections& store, const std::vector<Connection>& all,
                              const Connection& connection) {
  Connection copy = connection;
  const auto catalog = store.catalog();
  if (connection.shared_id) {
    const Connection* source = nullptr;
    if (catalog) {
      for (const Connection& c : all) {
        if (!c.shared_id && c.view.kind == ConnectionKind::GithubEvents &&
            c.view.id == *connection.shared_id && c.view.repo == connection.view.repo &&
            catalog->bot_owner_matches(c.bot, c.incarnation)) {
          source = &c;
          break;
        }
      }
    }
    if (source != nullptr) {
      copy.token = source->token;
      copy.generation = source->generation;
      copy.view.relay = source->view.relay;
      copy.view.url = source->view.url;
      copy.view.enabled = source->view.enabled;
      copy.view.tested = source->view.tested;
      copy.view.recent = source->view.recent;
    } else {
      copy.view.enabled = false;
      copy.view.tested = false;
    }
    copy.view.shared = true;
  }
  if (connection.github_grant &&
      (!catalog || !catalog->confirms_grant(connection.bot, connection.incarnation,
                                            *connection.github_grant))) {
    copy.view.enabled = false;
    copy.view.needs_repository_access = true;
  }
  return copy;
}

std::optional<size_t> find_connection_index(const std::vector<Connection>& all,
                                            std::string_view bot, std::string_view incarnation,
                                            std::string_view id) {
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].bot == bot && all[i].incarnation == incarnation && all[i].view.id == id) return i;
  }
  return std::nullopt;
}

Connection find_bot_connection(BotConnections& store, std::string_view bot,
                               std::string_view incarnation, std::string_view id) {
  const auto lock = store.lock_file();
  const std::vector<Connection> all = load_bot_connections(store);
  const std::optional<size_t> found = find_connection_index(all, bot, incarnation, id);
  if (!found) throw ConnectionError(kConnectionNotFound);
  return resolve_connection(store, all, all[*found]);
}

bool lookup_bot_connection(BotConnections& store, std::string_view bot,
                           std::string_view incarnation, std::string_view id) {
  return is_direct_webhook(find_bot_connection(store, bot, incarnation, id));
}

std::vector<ConnectionView> list_source_views(BotConnections& store, std::string_view bot,
                                              std::string_view incarnation) {
  if (incarnation.empty()) return {};
  const auto lock = store.lock_file();
  const std::vector<Connection> all = load_bot_connections(store);
  std::vector<ConnectionView> views;
  for (const Connection& c : all) {
    if (c.bot == bot && c.incarnation == incarnation) {
      views.push_back(resolve_connection(store, all, c).view);
    }
  }
  return views;
}

bool has_direct_connections(BotConnections& store) {
  const auto lock = store.lock_file();
  for (const Connection& c : load_bot_connections(store)) {
    if (is_direct_webhook(c)) return true;
  }
  return false;
}

void reload_direct_sources(BotConnections& store) {
  const auto lock = store.lock_file();
  store.rebuild_direct_sources(load_bot_connections(store));
}

std::vector<Connection> list_refreshable_connections(BotConnections& store) {
  const auto lock = store.lock_file();
  std::vector<Connection> out;
  for (Connection& c : load_bot_connections(store)) {
    if (c.view.enabled && is_relay_connection(c)) out.push_back(std::move(c));
  }
  return out;
}

void notify_connections_changed(const BotConnections& store, const std::string& bot) {
  store.announce(bot);
}

void notify_shared_connection(BotConnections& store, std::string_view id) {
  std::vector<std::string> bots;
  try {
    const auto lock = store.lock_file();
    for (const Connection& c : load_bot_connections(store)) {
      if (c.shared_id && *c.shared_id == id) bots.push_back(c.bot);
    }
  } catch (const ConnectionError&) {
    bots.clear();
  }
  for (const std::string& bot : bots) store.announce(bot);
}

std::optional<std::string> read_connections_owner(const fs::path& folder) {
  return read_marker_in(hold_bot_folder(folder));
}

std::string claim_connections_owner(const fs::path& folder) {
  const HeldFolder held = hold_bot_folder(folder);
  if (std::optional<std::string> marker = read_marker_in(held)) return *marker;
  const std::string value = new_connection_id();
  try {
    create_file_no_follow(held, kConnectionsOwnerFile, value, TemporaryName::Marker);
  } catch (const NoFollowError& e) {
    if (e.kind() != NoFollowError::Kind::AlreadyExists) unreadable();
    // Another claim won: its marker is the one.
    if (std::optional<std::string> marker = read_marker_in(held)) return *marker;
    unreadable();
  }
  return value;
}

bool bot_owner_matches(const fs::path& root, std::string_view bot, std::string_view owner) {
  try {
    const std::optional<std::string> marker =
        read_connections_owner(existing_bot_folder(root, bot));
    return marker && *marker == owner;
  } catch (const std::exception&) {
    return false;
  }
}

std::string new_connection_id() {
  std::string text = json::Uuid::v4().to_string();
  std::erase(text, '-');
  return text;
}

std::string new_connection_secret() {
  std::string bytes(32, '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ConnectionError("Could not start the webhook receiver. Check its local port.");
    }
    filled += static_cast<size_t>(got);
  }
  return core::files::hex_of_bytes(bytes);
}

bool is_hex_text(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

}  // namespace vesk::desktop::bots
