#include "desktop/bots/connections/commands.hpp"

#include <string>
#include <utility>

#include "desktop/bots/connections/actions.hpp"
#include "desktop/bots/connections/polling.hpp"
#include "desktop/bots/connections/request.hpp"
#include "desktop/bots/registry/events.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::bots {

namespace fs = std::filesystem;
namespace ca = connection_action;

namespace {

bool creates_connection(const ConnectionAction& action) {
  return std::holds_alternative<ca::Create>(action) ||
         std::holds_alternative<ca::CreateGitHubEvents>(action) ||
         std::holds_alternative<ca::AttachGitHubEvents>(action) ||
         std::holds_alternative<ca::CreateDirect>(action);
}

// The id of a Test, or of a SetEnabled that enables: the actions that need the receiver when
// they act on a direct webhook.
std::optional<std::string> receiver_bound_id(const ConnectionAction& action) {
  if (const auto* test = std::get_if<ca::Test>(&action)) return test->id;
  if (const auto* set = std::get_if<ca::SetEnabled>(&action)) {
    if (set->enabled) return set->id;
  }
  return std::nullopt;
}

ReceiverState current_receiver(DirectWebhookHost& webhooks) {
  const std::optional<uint16_t> port = webhooks.receiver_port();
  return port ? ReceiverState{true, *port} : ReceiverState{};
}

ReceiverState started_receiver(DirectWebhookHost& webhooks) {
  return ReceiverState{true, webhooks.ensure_receiver()};
}

// The polling thread, stopped and joined with the state objects.
struct ConnectionPollingState {
  std::unique_ptr<ConnectionPolling> polling;
};

}  // namespace

ConnectionUpdate run_connections_command(const BotConnectionService& service,
                                         DirectWebhookHost& triggers, const fs::path& bots_root,
                                         std::string_view bot_id, const ConnectionAction& request) {
  if (const auto* create = std::get_if<ca::Create>(&request)) {
    if (create->kind == ConnectionKind::GithubEvents) {
      throw ipc::AppError::change_refused("Choose a repository granted to this bot.");
    }
  }
  const fs::path folder = existing_bot_folder(bots_root, bot_id);
  BotConnections& store = service.connections();
  ConnectionActor actor;
  actor.bot = std::string(bot_id);
  actor.incarnation = creates_connection(request)
                          ? claim_connections_owner(folder)
                          : read_connections_owner(folder).value_or(std::string());

  if (std::holds_alternative<ca::CreateDirect>(request)) {
    actor.receiver = started_receiver(triggers);
  } else if (const std::optional<std::string> id = receiver_bound_id(request)) {
    bool direct = false;
    try {
      direct = lookup_bot_connection(store, actor.bot, actor.incarnation, *id);
    } catch (const ConnectionError&) {
      // The action itself reports a connection it cannot find.
    }
    actor.receiver = direct ? started_receiver(triggers) : current_receiver(triggers);
  } else {
    actor.receiver = current_receiver(triggers);
  }
  actor.test_delivery = [&triggers](const BotConnections& s, const Connection& c, uint16_t port) {
    triggers.send_test_delivery(s, c, port);
  };

  ConnectionUpdate update = bot_connections_action(store, actor, request);
  if (announces_change(request)) notify_connections_changed(store, actor.bot);
  for (ConnectionView& view : update.connections) {
    if (!view.local_url) continue;
    try {
      std::vector<ConnectionDelivery> receipts = triggers.direct_receipts(view.id);
      if (receipts.size() > 50) receipts.resize(50);
      view.recent = std::move(receipts);
    } catch (const std::exception&) {
      // The connection keeps the deliveries it listed.
    }
  }
  return update;
}

void register_connection_commands(ipc::CommandTable& table) {
  table.add(
      "bots_connections", {"window", "service", "root", "triggers", "bot_id", "request"},
      " Lists or changes a bot's inbound connections: relay webhooks, GitHub event\n"
      " connections and direct webhooks. A signing secret an action obtains is answered\n"
      " this once.",
      [](ipc::Window window, ipc::State<BotConnectionService> service, ipc::State<BotsRoot> root,
         ipc::State<DirectWebhookHost> triggers, std::string bot_id,
         ConnectionAction request) -> ConnectionUpdate {
        if (window.label != "main") {
          throw ipc::AppError::change_refused("Open the bot in Vesk to manage its connections.");
        }
        return run_connections_command(*service, *triggers, root->path, bot_id, request);
      });
}

void start_bot_connections(ipc::AppHandle& app, const fs::path& home) {
  auto store = std::make_shared<BotConnections>(bot_connections_path(home),
                                                app.states().get<core::secrets::Sealer>());
  store->set_change_listener([&app](const std::string& bot) {
    try {
      ipc::emit(app, BotConnectionsChanged{bot});
    } catch (const std::exception&) {
      // At shutdown the registry may be gone already.
    }
  });
  app.states().manage(store);
  app.states().manage(std::make_shared<BotConnectionService>(store));
  app.states().manage(std::make_shared<ConnectionPollingState>(
      ConnectionPollingState{start_connection_polling(store, bots_root_of(home).path)}));
}

}  // namespace vesk::desktop::bots
