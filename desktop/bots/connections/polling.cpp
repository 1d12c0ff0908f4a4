#include "desktop/bots/connections/polling.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "desktop/bots/connections/relay_client.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {

namespace fs = std::filesystem;

namespace {

constexpr size_t kRecentDeliveries = 50;
constexpr auto kPollingPace = std::chrono::seconds(5);

bool same_delivery(const ConnectionDelivery& a, const ConnectionDelivery& b) {
  return a.id == b.id && a.at == b.at && a.kind == b.kind && a.run_id == b.run_id;
}

// Whether the connection's bot folder still carries the connection's incarnation.
bool owner_is_current(const fs::path& bots_root, const Connection& connection) {
  try {
    const std::optional<std::string> marker =
        read_connections_owner(existing_bot_folder(bots_root, connection.bot));
    return marker && *marker == connection.incarnation;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool apply_readback(ConnectionView& view, const Readback& readback) {
  bool changed = view.enabled != readback.enabled || view.tested != readback.tested;
  view.enabled = readback.enabled;
  view.tested = readback.tested;

  std::optional<uint8_t> version = view.signing_version;
  if (readback.signing_version == 1) {
    version.reset();
  } else if (readback.signing_version == 2 && view.kind == ConnectionKind::Generic) {
    version = 2;
  }
  if (version != view.signing_version) {
    view.signing_version = version;
    changed = true;
  }

  std::vector<WireDelivery> sorted = readback.deliveries;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const WireDelivery& a, const WireDelivery& b) { return a.id > b.id; });
  std::vector<ConnectionDelivery> recent;
  for (size_t i = 0; i < sorted.size() && recent.size() < kRecentDeliveries; ++i) {
    if (i > 0 && sorted[i].id == sorted[i - 1].id) continue;
    const WireDelivery& d = sorted[i];
    recent.push_back(ConnectionDelivery{
        d.id, d.at, d.kind,
        d.run_id ? std::optional<std::string>(std::to_string(*d.run_id)) : std::nullopt});
  }
  if (!std::equal(recent.begin(), recent.end(), view.recent.begin(), view.recent.end(),
                  same_delivery)) {
    view.recent = std::move(recent);
    changed = true;
  }
  return changed;
}

void refresh_relay_connection(BotConnections& store, const Connection& before) {
  if (is_direct_webhook(before)) return;
  const Readback readback =
      relay_request<Readback>(store, relay_hook_url(before), before.token, std::nullopt);
  std::string bot;
  std::string id;
  {
    const auto lock = store.lock_file();
    std::vector<Connection> all = load_bot_connections(store);
    const std::optional<size_t> at =
        find_connection_index(all, before.bot, before.incarnation, before.view.id);
    if (!at || all[*at].generation != before.generation) return;
    Connection& stored = all[*at];
    if (!apply_readback(stored.view, readback)) return;
    ++stored.generation;
    save_bot_connections(store, all);
    bot = stored.bot;
    id = stored.view.id;
  }
  notify_connections_changed(store, bot);
  notify_shared_connection(store, id);
}

void run_polling_turn(BotConnections& store, const fs::path& bots_root, uint64_t& turn) {
  std::vector<Connection> refreshable;
  try {
    refreshable = list_refreshable_connections(store);
  } catch (const std::exception&) {
    return;
  }
  if (refreshable.empty()) return;
  const Connection connection = refreshable[turn % refreshable.size()];
  ++turn;
  if (!owner_is_current(bots_root, connection)) return;
  try {
    refresh_relay_connection(store, connection);
  } catch (const std::exception&) {
    // Tried again on its next turn.
  }
}

ConnectionPolling::ConnectionPolling(std::shared_ptr<BotConnections> store, fs::path bots_root)
    : store_(std::move(store)), bots_root_(std::move(bots_root)), thread_([this] { run(); }) {}

ConnectionPolling::~ConnectionPolling() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ConnectionPolling::run() {
  pthread_setname_np(pthread_self(), "vesk-bot-relay");
  uint64_t turn = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_for(lock, kPollingPace, [this] { return stopping_; })) return;
    }
    run_polling_turn(*store_, bots_root_, turn);
  }
}

std::unique_ptr<ConnectionPolling> start_connection_polling(std::shared_ptr<BotConnections> store,
                                                            fs::path bots_root) {
  try {
    return std::make_unique<ConnectionPolling>(std::move(store), std::move(bots_root));
  } catch (const std::system_error&) {
    log::warn(kBotConnectionsLog, "could not start bot connector polling");
    return nullptr;
  }
}

}  // namespace vesk::desktop::bots
