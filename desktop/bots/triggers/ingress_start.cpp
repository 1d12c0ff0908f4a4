#include "desktop/bots/triggers/ingress_start.hpp"

#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/triggers/relay_events.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {

std::shared_ptr<void> activate_trigger_ingress(std::shared_ptr<TriggerStore> store,
                                               std::shared_ptr<DirectWebhookReceiver> receiver) {
  store->runner_active = true;
  bool direct = false;
  try {
    direct = receiver && has_direct_connections(*store->connections());
  } catch (const std::exception&) {
    // Connections that cannot be read start no receiver now; the connections command starts it
    // when it needs it.
  }
  if (direct) {
    try {
      receiver->ensure();
    } catch (const std::exception&) {
      log::warn(kTriggerRuntimeLog, "local webhook port unavailable");
    }
  }
  return std::make_shared<TriggerRelayLoop>(store, std::make_shared<ConnectionsRelaySource>(store));
}

}  // namespace vesk::desktop::bots
