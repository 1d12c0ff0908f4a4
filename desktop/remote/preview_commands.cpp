#include "desktop/remote/preview_commands.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/browser/browser_state.hpp"
#include "desktop/links/system_opener.hpp"
#include "desktop/remote/host_registry_error.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/preview_tunnel.hpp"
#include "desktop/remote/server_connection_error.hpp"

namespace vesk::desktop::remote {

using ipc::State;

namespace {

// Until the program's browser can show pages, the in-program opens refuse with this sentence.
constexpr const char* kBrowserNotReady = "The browser is not ready yet.";

// Runs a command body: preview and host failures reject the call with their sentence, any other
// failure with the one fixed sentence of a remote body that broke.
template <class Body>
auto preview_body(Body body) -> decltype(body()) {
  try {
    return body();
  } catch (const ipc::TextError&) {
    throw;
  } catch (const PreviewError& error) {
    throw ipc::TextError(error.what());
  } catch (const RemoteRegistryError& error) {
    throw ipc::TextError(error.what());
  } catch (const ServerConnectionError& error) {
    throw ipc::TextError(error.what());
  } catch (const std::exception&) {
    throw ipc::TextError("The remote operation could not finish");
  }
}

}  // namespace

void register_preview_commands(ipc::CommandTable& table) {
  table.add("remote_preview_start", {"state", "host_id", "remote_port"},
            " Makes a port of the host reachable on 127.0.0.1 (or gives the preview that does).",
            [](State<RemoteState> state, std::string host_id, uint16_t remote_port) {
              return preview_body([&] {
                const RemoteHost host = state->registry.get_remote_host(host_id);
                // Each connect reads the host again: a changed server directory replaces the
                // host's entry, and the preview follows it. Weak, since the state holds the
                // preview.
                std::weak_ptr<RemoteState> weak = state.object;
                auto current = [weak, id = host.id] {
                  const auto now = weak.lock();
                  if (now == nullptr) throw PreviewError("The connection to the host was lost.");
                  return host_server_entry(*now, now->registry.get_remote_host(id));
                };
                return open_preview_listener(state->previews, host.id,
                                             host_preview_transport(std::move(current)),
                                             remote_port);
              });
            });
  table.add("remote_previews", {"state"}, " Every preview, in order of ID.",
            [](State<RemoteState> state) {
              return preview_body([&] { return list_previews(state->previews); });
            });
  table.add("remote_preview_stop", {"state", "id"},
            " Stops a preview; one that is already gone is no error.",
            [](State<RemoteState> state, std::string id) {
              preview_body([&] { stop_preview(state->previews, id); });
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
  table.add("remote_host_preview_open", {"state", "id", "host_id"},
            " Shows a ready preview of the host in the program's browser.",
            [](State<RemoteState>, std::string, std::string) -> browser::BrowserPageInfo {
              throw ipc::TextError(kBrowserNotReady);
            });
  table.add("remote_worktree_preview_open", {"state", "worktree_path", "port"},
            " Shows a port of a remote worktree in the program's browser.",
            [](State<RemoteState>, std::string, uint16_t) -> browser::BrowserPageInfo {
              throw ipc::TextError(kBrowserNotReady);
            });
}

}  // namespace vesk::desktop::remote
