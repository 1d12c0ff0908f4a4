#include "desktop/remote/preview_commands.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "desktop/browser/browser_service.hpp"
#include "desktop/links/system_opener.hpp"
#include "desktop/remote/host_registry_error.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/preview_pages.hpp"
#include "desktop/remote/preview_tunnel.hpp"
#include "desktop/remote/sentence_body.hpp"
#include "desktop/remote/server_connection_error.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::remote {

using ipc::State;

namespace {

// Until the program's browser can show pages, the in-program opens refuse with this sentence.
constexpr const char* kBrowserNotReady = "The browser is not ready yet.";

// Runs a command body: preview, host, server, worktree and browser failures reject the call with
// their sentence (sentence_body.hpp).
template <class Body>
auto preview_body(Body body) -> decltype(body()) {
  return sentence_body<PreviewError, RemoteRegistryError, ServerConnectionError,
                       worktrees::TargetError, browser::BrowserError>(std::move(body));
}

// The program's browser; none until it is made.
std::shared_ptr<browser::BrowserService> program_browser(ipc::AppHandle& app) {
  return app.states().get<browser::BrowserService>();
}

std::shared_ptr<browser::BrowserService> ready_browser(ipc::AppHandle& app) {
  auto browser = program_browser(app);
  if (browser == nullptr) throw ipc::TextError(kBrowserNotReady);
  return browser;
}

}  // namespace

void register_preview_commands(ipc::CommandTable& table) {
  table.add("remote_preview_start", {"state", "host_id", "remote_port"},
            " Makes a port of the host reachable on 127.0.0.1 (or gives the preview that does).",
            [](State<RemoteState> state, std::string host_id, uint16_t remote_port) {
              return preview_body([&] {
                const RemoteHost host = state->registry.get_remote_host(host_id);
                return open_preview_listener(state->previews, host.id,
                                             saved_host_transport(state.object, host.id),
                                             remote_port);
              });
            });
  table.add("remote_previews", {"app", "state"}, " Every preview, in order of ID.",
            [](ipc::AppHandle& app, State<RemoteState> state) {
              return preview_body([&] {
                prune_preview_pages(*state, program_browser(app).get());
                return list_previews(state->previews);
              });
            });
  table.add("remote_preview_stop", {"app", "state", "id"},
            " Stops a preview; one that is already gone is no error.",
            [](ipc::AppHandle& app, State<RemoteState> state, std::string id) {
              preview_body([&] {
                stop_preview(state->previews, id);
                prune_preview_pages(*state, program_browser(app).get());
              });
            });
  table.add("remote_host_preview_open_external", {"state", "id", "host_id"},
            " Opens a ready preview of the host in the system's browser.",
            [](State<RemoteState> state, std::string id, std::string host_id) {
              preview_body([&] {
                const RemotePreview preview =
                    preview_for_host(state->registry, state->previews, id, host_id);
                try {
                  links::open_with_system(preview.url);
                } catch (const std::system_error& error) {
                  throw ipc::TextError(error.what());
                }
              });
            });
  table.add("remote_host_preview_open", {"app", "state", "id", "host_id"},
            " Shows a ready preview of the host in the program's browser.",
            [](ipc::AppHandle& app, State<RemoteState> state, std::string id, std::string host_id) {
              return preview_body(
                  [&] { return open_host_preview_page(*state, *ready_browser(app), id, host_id); });
            });
  table.add(
      "remote_worktree_preview_open", {"app", "state", "worktree_path", "port"},
      " Shows a port of a remote worktree in the program's browser.",
      [](ipc::AppHandle& app, State<RemoteState> state, std::string worktree_path, uint16_t port) {
        return preview_body([&] {
          return open_worktree_preview_page(state.object, *ready_browser(app), worktree_path, port);
        });
      });
}

}  // namespace vesk::desktop::remote
