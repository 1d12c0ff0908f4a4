// One action on a bot's inbound connections, the body behind `bots_connections`: create relay
// connections, GitHub event connections, attachments to another bot's GitHub event connection and
// direct webhooks; test, enable, rotate, remove and refresh them. The answer is the bot's
// connections afterwards, with the signing secret an action obtained, shown this once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/connections/request.hpp"

namespace vesk::desktop::bots {

// Whether the local webhook receiver runs, and on which port.
struct ReceiverState {
  bool running = false;
  uint16_t port = 0;
};

// The signed test delivery of a direct webhook to the local receiver on `port`; throws
// ConnectionError when it does not arrive.
using DirectTestDelivery =
    std::function<void(const BotConnections& store, const Connection& connection, uint16_t port)>;

struct ConnectionActor {
  std::string bot;
  std::string incarnation;  // the bot folder's marker; empty when it has none
  ReceiverState receiver;
  DirectTestDelivery test_delivery;
};

// Carries out the action. Throws ConnectionError (or the relay's errors) and writes nothing then.
ConnectionUpdate bot_connections_action(BotConnections& store, const ConnectionActor& actor,
                                        const ConnectionAction& action);

// The views of the actor's connections in `all`, resolved, with the local addresses of direct
// webhooks on the receiver's current port.
std::vector<ConnectionView> list_bot_connection_views(const BotConnections& store,
                                                      const std::vector<Connection>& all,
                                                      const ConnectionActor& actor);

// "owner/name" in lower case; "Enter the GitHub repository as owner/repository." otherwise.
std::string check_repository_name(std::string_view text);

// Whether the action changes what the bot's connections show (and so is announced).
bool announces_change(const ConnectionAction& action);

}  // namespace vesk::desktop::bots
