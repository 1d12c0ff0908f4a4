// The program's webhook receiver, started on demand: at most one runs, on the port setting,
// once the trigger runner holds its lease. The bots_connections command ensures it before it
// creates, tests or enables a direct webhook, and reads its port for the other actions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "desktop/bots/connections/commands.hpp"
#include "desktop/bots/triggers/direct_delivery.hpp"
#include "desktop/bots/triggers/store.hpp"
#include "desktop/bots/triggers/webhook_receiver.hpp"

namespace vesk::desktop::bots {

inline constexpr const char* kRunnerUnavailable = "The desktop bot runner is not available.";

class DirectWebhookReceiver : public DirectWebhookHost {
 public:
  // `options` serve tests (limits, clock); the program takes the defaults.
  explicit DirectWebhookReceiver(std::shared_ptr<TriggerStore> store,
                                 WebhookReceiverOptions options = {});

  // The running receiver's port; otherwise the port setting is read, the direct-source index
  // rebuilt from the stored connections and a new receiver started. Throws "The desktop bot
  // runner is not available." before the runner holds its lease, the port setting's or the
  // start's "Could not start the webhook receiver. Check its local port.", and the connections
  // store's errors.
  uint16_t ensure();
  // The port while a receiver runs; none when none was started or it has ended.
  std::optional<uint16_t> running_port() const { return slot_.running_port(); }

  // What the connections command asks: the above, the signed test delivery through the
  // connections store's loopback client, and a direct webhook's newest 50 receipts.
  uint16_t ensure_receiver() override { return ensure(); }
  std::optional<uint16_t> receiver_port() override { return running_port(); }
  void send_test_delivery(const BotConnections& store, const Connection& connection,
                          uint16_t port) override;
  std::vector<ConnectionDelivery> direct_receipts(std::string_view id) override;

 private:
  std::shared_ptr<TriggerStore> store_;
  WebhookReceiverOptions options_;
  std::shared_ptr<DirectWebhookDeliveries> deliveries_;
  WebhookReceiverSlot slot_;  // last: the receiver stops before the deliveries go
};

}  // namespace vesk::desktop::bots
