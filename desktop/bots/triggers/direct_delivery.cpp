#include "desktop/bots/triggers/direct_delivery.hpp"

#include "core/json/json.hpp"
#include "desktop/bots/registry/folder.hpp"

namespace vesk::desktop::bots {
namespace {

// The first direct webhook of that id in the stored list.
const Connection* find_direct(const std::vector<Connection>& all, std::string_view id) {
  for (const Connection& connection : all) {
    if (connection.view.id == id && connection.view.local_url &&
        connection.view.kind == ConnectionKind::Generic) {
      return &connection;
    }
  }
  return nullptr;
}

// Whether the bot's folder still carries the connection's incarnation; read, never claimed.
bool same_incarnation(const std::filesystem::path& root, const Connection& connection) {
  try {
    const auto marker = read_connections_owner(existing_bot_folder(root, connection.bot));
    return marker && *marker == connection.incarnation;
  } catch (const std::exception&) {
    return false;
  }
}

unsigned handle_locked(TriggerStore& store, const DirectDelivery& delivery,
                       const DeliveryPolicy& policy, std::optional<std::string>& bot, int64_t now) {
  std::vector<Connection> all;
  try {
    all = load_bot_connections(*store.connections());
  } catch (const std::exception&) {
    return 503;
  }
  const Connection* connection = find_direct(all, delivery.id);
  if (connection == nullptr) return 404;
  std::optional<std::string_view> timestamp;
  if (delivery.timestamp) timestamp = *delivery.timestamp;
  if (!verify_webhook_signature(connection->token, connection->view.signing_version, timestamp,
                                delivery.body, delivery.digest, now)) {
    return 401;
  }
  if (!same_incarnation(store.root(), *connection)) return 404;
  core::json::Value payload;
  try {
    payload = core::json::parse(delivery.body);
  } catch (const std::exception&) {
    return 400;
  }
  if (!payload.is_object()) return 400;
  const bool version_2 = connection->view.signing_version == 2;
  const auto digests =
      direct_delivery_digests(delivery.body, version_2 ? timestamp : std::nullopt, payload);
  if (!digests) return 400;
  // A test delivery queues and records nothing: its answer alone tells the test it arrived.
  if (!connection->view.enabled || !connection->view.tested || delivery.test) return 204;
  try {
    if (!enqueue_direct_delivery(store, connection->view.id, connection->bot,
                                 connection->incarnation, *digests, payload, policy)) {
      return 200;
    }
  } catch (const std::exception&) {
    return 503;
  }
  wake_trigger_runner(store);
  bot = connection->bot;
  return 202;
}

}  // namespace

unsigned handle_direct_delivery(TriggerStore& store, const DirectDelivery& delivery,
                                const DeliveryPolicy& policy, std::optional<std::string>& bot,
                                int64_t now) {
  try {
    // Held for the whole handling, so the connection cannot change between check and queue.
    const auto lock = store.connections()->lock_file();
    return handle_locked(store, delivery, policy, bot, now);
  } catch (const std::exception&) {
    return 503;
  }
}

DirectWebhookDeliveries::DirectWebhookDeliveries(std::shared_ptr<TriggerStore> store,
                                                 std::shared_ptr<const DeliveryPolicy> policy,
                                                 std::function<int64_t()> clock)
    : store_(std::move(store)), policy_(std::move(policy)), clock_(std::move(clock)) {}

std::optional<DirectSource> DirectWebhookDeliveries::lookup_direct_source(std::string_view id) {
  return store_->connections()->direct_source(id);
}

unsigned DirectWebhookDeliveries::deliver(const DirectDelivery& delivery) {
  std::optional<std::string> bot;
  const unsigned status = handle_direct_delivery(*store_, delivery, *policy_, bot, clock_());
  if (bot) notify_connections_changed(*store_->connections(), *bot);
  return status;
}

}  // namespace vesk::desktop::bots
