// What the trigger runner starts once it holds its lease: the webhook receiver, when a direct
// webhook exists, and the relay loop "vesk-trigger-relay".
#pragma once

#include <memory>

#include "desktop/bots/triggers/direct_webhook_receiver.hpp"
#include "desktop/bots/triggers/store.hpp"

namespace vesk::desktop::bots {

// Marks the runner active, starts the receiver when a direct webhook is stored (a failure is
// logged; the connections command tries again when it needs the receiver) and the relay loop.
// The answer keeps the loop running; dropping it stops and joins the loop's thread. Throws
// std::system_error when the loop's thread cannot be started.
std::shared_ptr<void> activate_trigger_ingress(std::shared_ptr<TriggerStore> store,
                                               std::shared_ptr<DirectWebhookReceiver> receiver);

}  // namespace vesk::desktop::bots
