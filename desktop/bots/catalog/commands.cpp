#include "desktop/bots/catalog/commands.hpp"

#include <exception>
#include <optional>
#include <string>

#include "desktop/bots/catalog/requests.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "desktop/bots/connections/connections.hpp"

namespace vesk::desktop::bots {

void register_catalog_commands(ipc::CommandTable& table) {
  table.add("bots_catalog", {"app", "window", "catalog", "bot_id", "request"}, "",
            [](ipc::AppHandle& app, ipc::Window window, ipc::State<CatalogStore> catalog,
               std::optional<std::string> bot_id, CatalogRequest request) {
              if (window.label != "main") throw ipc::AppError::change_refused(kOpenBotInVesk);
              try {
                CatalogView view = run_catalog_request(*catalog, bot_id, request);
                // The connections are announced once they run (they are made later at start-up).
                const auto connections = app.states().get<BotConnections>();
                if (connections && request_changes_grants(request)) {
                  notify_catalog_connections(*connections);
                }
                return view;
              } catch (const ipc::AppError&) {
                throw;
              } catch (const std::exception& error) {
                throw ipc::AppError::change_refused(ipc::error_message(error));
              }
            });
}

}  // namespace vesk::desktop::bots
