#include "desktop/bots/triggers/direct_webhook_receiver.hpp"

#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/triggers/jobs.hpp"
#include "desktop/bots/triggers/webhook_test_delivery.hpp"

namespace vesk::desktop::bots {

DirectWebhookReceiver::DirectWebhookReceiver(std::shared_ptr<TriggerStore> store,
                                             WebhookReceiverOptions options)
    : store_(std::move(store)), options_(std::move(options)) {
  deliveries_ = std::make_shared<DirectWebhookDeliveries>(
      store_, std::make_shared<const DeliveryPolicy>(),
      options_.clock ? options_.clock : webhook_clock_now);
}

uint16_t DirectWebhookReceiver::ensure() {
  if (!store_->runner_active) throw trigger_error(kRunnerUnavailable);
  return slot_.ensure(
      [&] { reload_direct_sources(*store_->connections()); },
      [&](uint16_t port) { return start_webhook_receiver(deliveries_, port, options_); });
}

void DirectWebhookReceiver::send_test_delivery(const BotConnections& store,
                                               const Connection& connection, uint16_t port) {
  bots::send_test_delivery(store.loopback_client(), connection, port);
}

std::vector<ConnectionDelivery> DirectWebhookReceiver::direct_receipts(std::string_view id) {
  std::vector<ConnectionDelivery> deliveries;
  for (const DirectReceipt& receipt : list_direct_receipts(*store_, id)) {
    deliveries.push_back({static_cast<uint64_t>(receipt.id), receipt.at,
                          receipt.test ? DeliveryKind::Test : DeliveryKind::Received,
                          std::nullopt});
  }
  return deliveries;
}

}  // namespace vesk::desktop::bots
