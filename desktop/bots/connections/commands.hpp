// The front-end command `bots_connections` and the app-wide connections service it works on:
// the store and its polling; the local webhook receiver comes from the trigger runtime, which
// registers it as the state `DirectWebhookHost`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/connections/records.hpp"
#include "desktop/bots/connections/request.hpp"
#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// What the connections need of the local webhook receiver and the receipts of its deliveries.
class DirectWebhookHost {
 public:
  virtual ~DirectWebhookHost() = default;
  // Starts the receiver when it does not run; its port. Throws ipc::AppError.
  virtual uint16_t ensure_receiver() = 0;
  // The port while the receiver runs and listens.
  virtual std::optional<uint16_t> receiver_port() = 0;
  // The signed test delivery of a direct webhook to the receiver on `port`. Throws
  // ConnectionError.
  virtual void send_test_delivery(const BotConnections& store, const Connection& connection,
                                  uint16_t port) = 0;
  // The newest 50 deliveries received for the direct webhook, newest first. Throws on failure.
  virtual std::vector<ConnectionDelivery> direct_receipts(std::string_view id) = 0;
};

// The app-wide state of the bot connections.
class BotConnectionService {
 public:
  explicit BotConnectionService(std::shared_ptr<BotConnections> connections)
      : connections_(std::move(connections)) {}
  BotConnections& connections() const { return *connections_; }
  const std::shared_ptr<BotConnections>& shared_connections() const { return connections_; }

 private:
  std::shared_ptr<BotConnections> connections_;
};

// The body of `bots_connections` for the bot `bot_id`, with the trigger runtime's receiver side.
// Throws ipc::AppError (BotError, ConnectionError).
ConnectionUpdate run_connections_command(const BotConnectionService& service,
                                         DirectWebhookHost& triggers,
                                         const std::filesystem::path& bots_root,
                                         std::string_view bot_id, const ConnectionAction& request);

void register_connection_commands(ipc::CommandTable& table);

// Creates the connections store of `<home>/bots/bot-connections.json` with the sealer, its
// announcement of `bot-connections-changed` and its polling, and registers the store and the
// service.
void start_bot_connections(ipc::AppHandle& app, const std::filesystem::path& home);

}  // namespace vesk::desktop::bots
