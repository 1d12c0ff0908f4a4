#include "desktop/bots/triggers/ingress_start.hpp"

#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/triggers/relay_events.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {

std::shared_ptr<void> activate_trigger_ingress(std::shared_ptr<TriggerStore> store,
                                               std::shared_ptr<DirectWebhookReceiver> receiver) {
  store->runner_active = true;
  try {
    if (receiver && has_direct_connections(*store->connections())) receiver->ensure();
  } catch (const std::exception& error) {
    log::warn(kBotTriggersLog, error.what());
  }
  return std::make_shared<TriggerRelayLoop>(store, std::make_shared<ConnectionsRelaySource>(store));
}

}  // namespace vesk::desktop::bots
