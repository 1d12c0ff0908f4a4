#include "desktop/bots/direct_webhook_receiver.hpp"

#include "desktop/bots/bot_connections.hpp"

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

}  // namespace vesk::desktop::bots
