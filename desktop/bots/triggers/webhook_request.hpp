// The answer to one request on the webhook receiver: POST "/hooks/" + a direct webhook id, with
// "content-type" application/json, one valid "x-hub-signature-256", at most one
// "x-vesk-timestamp", optionally "x-vesk-test: 1" and a body of at most 256 KiB. The checks run in
// a fixed order from memory; only a delivery whose signature verifies against the direct-source
// index takes one of the delivery slots and goes on to the blocking pool. Every answer has an
// empty body; every 503 carries "retry-after: 3".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/net/connection_slots.hpp"
#include "core/tasks/blocking_pool.hpp"
#include "desktop/bots/triggers/webhook_deliveries.hpp"
#include "desktop/bots/triggers/webhook_listener.hpp"

namespace vesk::desktop::bots {

inline constexpr size_t kWebhookBodyLimit = 262144;

// What every request of one receiver shares.
struct WebhookReceiverContext {
  std::weak_ptr<WebhookDeliveries> deliveries;
  std::shared_ptr<core::net::ConnectionSlots> delivery_slots;
  core::tasks::BlockingPool* pool = nullptr;
  std::function<int64_t()> clock;
  size_t body_limit = kWebhookBodyLimit;
};

void handle_webhook_request(std::shared_ptr<WebhookExchange> exchange,
                            std::shared_ptr<const WebhookReceiverContext> context);

}  // namespace vesk::desktop::bots
