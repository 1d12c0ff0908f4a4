// The handling of a direct webhook delivery that passed the receiver's checks, on the receiver's
// blocking pool: it is checked again against the stored connection and the bot folder's
// incarnation, its receipt digests are made, and it is queued in the trigger store, whose
// commit comes before the answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/bots/triggers/jobs.hpp"
#include "desktop/bots/triggers/store.hpp"
#include "desktop/bots/triggers/webhook_deliveries.hpp"

namespace vesk::desktop::bots {

// The HTTP status of the delivery: 202 queued (the runner is woken and `bot` names the bot whose
// connection received it), 204 a test delivery (recorded among the webhook's receipts; `bot`
// named too), 200 a repeat, 204 a connection not both enabled and tested, 400 a body that is not a JSON object or an unusable "event_id", 401 a signature the
// stored secret does not make, 404 no such direct webhook or a bot folder of another
// incarnation, 503 a store that cannot be read or written or a full queue. `now` is the clock
// of the signature check, in seconds since the Unix epoch. Never throws.
unsigned handle_direct_delivery(TriggerStore& store, const DirectDelivery& delivery,
                                const DeliveryPolicy& policy, std::optional<std::string>& bot,
                                int64_t now);

// The deliveries of the program's receiver: the connections store's direct-source index, and
// each delivery handled as above, with the bot's connections announced as changed once it was
// queued.
class DirectWebhookDeliveries : public WebhookDeliveries {
 public:
  DirectWebhookDeliveries(std::shared_ptr<TriggerStore> store,
                          std::shared_ptr<const DeliveryPolicy> policy,
                          std::function<int64_t()> clock = webhook_clock_now);
  std::optional<DirectSource> lookup_direct_source(std::string_view id) override;
  unsigned deliver(const DirectDelivery& delivery) override;

 private:
  std::shared_ptr<TriggerStore> store_;
  std::shared_ptr<const DeliveryPolicy> policy_;
  std::function<int64_t()> clock_;
};

}  // namespace vesk::desktop::bots
