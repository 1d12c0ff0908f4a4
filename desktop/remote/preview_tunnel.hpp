// Previews: a port of a remote host made reachable on 127.0.0.1. Each preview owns a listener on
// a port the system chose and a thread ("vesk-preview") that accepts local connections and
// carries each one through a tunnel stream of the host's server link. The preview outlives lost
// host connections: it shows Disconnected with the reason and tries again every 2 seconds, and
// its local port stays the same until it is stopped.
//
//   auto preview = open_preview_listener(registry, host_id, host_preview_transport(entry), 3000);
//   ... http://127.0.0.1:<preview.local_port>/ reaches port 3000 on the host ...
//   stop_preview(registry, preview.id);
//
// Only peers on the loopback interface whose socket belongs to this user are served; any other
// connection is closed at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/ipc/call.hpp"
#include "desktop/remote/bounded_queue.hpp"
#include "desktop/remote/host_server_entry.hpp"

namespace vesk::desktop::remote {

class RemoteRegistry;

// JSON: "connecting", "ready", "disconnected".
enum class RemotePreviewState { Connecting, Ready, Disconnected };
// clang-format off
VESK_JSON_UNIT_ENUM(RemotePreviewState, .module("vesk_ide_lib::remote::preview")
    .variants(VESK_UNIT(Connecting), VESK_UNIT(Ready), VESK_UNIT(Disconnected)))
// clang-format on

struct RemotePreview {
  std::string id;  // random UUID
  std::string host_id;
  uint16_t remote_port = 0;
  uint16_t local_port = 0;
  std::string url;  // http://127.0.0.1:<local port>/
  RemotePreviewState state = RemotePreviewState::Connecting;
  std::optional<std::string> detail;  // why it is disconnected
  bool operator==(const RemotePreview&) const = default;
};
// clang-format off
VESK_JSON_RECORD(RemotePreview,
    .module("vesk_ide_lib::remote::preview")
    .fields(VESK_FIELD(id), VESK_FIELD(host_id), VESK_FIELD(remote_port), VESK_FIELD(local_port),
            VESK_FIELD(url), VESK_FIELD(state), VESK_FIELD(detail)))
// clang-format on

inline constexpr size_t kMaxPreviews = 12;
inline constexpr size_t kMaxPreviewConnections = 12;

// A failure of a preview operation; its whole text is what users see (a disconnection reason
// may quote a host's text, and so a NUL).
class PreviewError : public ipc::TextError {
 public:
  using ipc::TextError::TextError;
};

// What the host sent toward the local side: bytes, an orderly end, or a failed tunnel.
struct HostClosed {};
struct TunnelLost {};
using Downstream = std::variant<std::vector<uint8_t>, HostClosed, TunnelLost>;
using ChunkQueue = BoundedQueue<std::vector<uint8_t>>;
using DownstreamQueue = BoundedQueue<Downstream>;

// The two local ends of an open tunnel. Closing `upstream` ends the tunnel from the local side;
// closing `downstream` tells the tunnel the local side is gone.
struct TunnelEnds {
  std::shared_ptr<ChunkQueue> upstream;
  std::shared_ptr<DownstreamQueue> downstream;
};

// What a preview needs of its host.
class PreviewTransport {
 public:
  virtual ~PreviewTransport() = default;
  // Nothing on success, else the failure's text.
  virtual std::optional<std::string> connect() = 0;
  virtual bool is_alive() = 0;
  // Throws PreviewError.
  virtual TunnelEnds open_tunnel(uint16_t remote_port) = 0;
};

// The transport over a host's server entry: connecting forces past a remembered failure; a
// connect in progress counts as not alive.
std::shared_ptr<PreviewTransport> host_preview_transport(std::shared_ptr<HostServerEntry> entry);
// The same over whichever entry `current_entry` gives at each connect (it may throw; the text is
// the detail), so a preview follows a host whose entry was replaced.
std::shared_ptr<PreviewTransport> host_preview_transport(
    std::function<std::shared_ptr<HostServerEntry>()> current_entry);

// Opens a tunnel stream to `remote_port` on the host through `entry`, with its two threads.
// Throws PreviewError.
TunnelEnds open_tunnel_stream(HostServerEntry& entry, uint16_t remote_port);

// The previews by ID. Destroying the registry stops every preview.
class PreviewRegistry {
 public:
  PreviewRegistry() = default;
  PreviewRegistry(const PreviewRegistry&) = delete;
  PreviewRegistry& operator=(const PreviewRegistry&) = delete;
  ~PreviewRegistry();

  struct Cell;
  struct Waker;
  struct Entry {
    std::shared_ptr<Cell> cell;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<Waker> waker;
  };

 private:
  friend RemotePreview open_preview_listener(PreviewRegistry&, const std::string&,
                                             std::shared_ptr<PreviewTransport>, uint16_t);
  friend RemotePreview get_preview(PreviewRegistry&, const std::string&);
  friend std::vector<RemotePreview> list_previews(PreviewRegistry&);
  friend void stop_preview(PreviewRegistry&, const std::string&);
  friend void stop_host_previews(PreviewRegistry&, const std::string&);

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// Starts a preview of `remote_port` on host `host_id`, or gives the one that exists (woken to
// connect again at once when it was disconnected). Throws PreviewError.
RemotePreview open_preview_listener(PreviewRegistry& registry, const std::string& host_id,
                                    std::shared_ptr<PreviewTransport> transport,
                                    uint16_t remote_port);
// Throws PreviewError "That preview is closed".
RemotePreview get_preview(PreviewRegistry& registry, const std::string& id);
// In ascending order of ID.
std::vector<RemotePreview> list_previews(PreviewRegistry& registry);
// An ID that does not exist is no error.
void stop_preview(PreviewRegistry& registry, const std::string& id);
void stop_host_previews(PreviewRegistry& registry, const std::string& host_id);

// The preview when the host is saved and the preview is of that host and ready. Throws the host
// lookup's RemoteRegistryError, or PreviewError.
RemotePreview preview_for_host(RemoteRegistry& hosts, PreviewRegistry& previews,
                               const std::string& id, const std::string& host_id);

}  // namespace vesk::desktop::remote
