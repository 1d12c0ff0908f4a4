#include "desktop/remote/preview_tunnel.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/error/whole_text.hpp"
#include "core/json/uuid.hpp"
#include "core/net/tcp_socket_table.hpp"
#include "desktop/remote/host_registry.hpp"
#include "desktop/remote/server_streams.hpp"

namespace vesk::desktop::remote {

namespace msg = rpc::message;
namespace ev = rpc::event;
using namespace std::chrono_literals;

// Every data event the host sends holds one of the stream's credits; its end (closed or failed)
// comes beyond them and needs a place of its own, or an orderly close that finds the credited data
// still queued would overflow the queue and end the stream as lost.
constexpr size_t kTunnelEvents = kMaxCredits + 1;
constexpr size_t kTunnelQueue = 64;
constexpr size_t kReadPiece = 16384;
constexpr size_t kAcceptsPerPass = 8;
constexpr auto kPassPause = 40ms;
constexpr auto kRetryAfter = 2s;
constexpr auto kRetryStep = 100ms;
constexpr auto kCreditWait = 5s;
constexpr const char* kLost = "The connection to the host was lost.";

struct PreviewRegistry::Cell {
  std::mutex mutex;
  RemotePreview preview;

  RemotePreview copy() {
    std::lock_guard guard(mutex);
    return preview;
  }
  void set(RemotePreviewState state, std::optional<std::string> detail) {
    std::lock_guard guard(mutex);
    preview.state = state;
    preview.detail = std::move(detail);
  }
};

// Parks the preview thread: a wake-up ends the current wait at once.
struct PreviewRegistry::Waker {
  std::mutex mutex;
  std::condition_variable changed;
  bool woken = false;

  void wake() {
    std::lock_guard guard(mutex);
    woken = true;
    changed.notify_all();
  }
  void park(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, limit, [&] { return woken; });
    woken = false;
  }
};

namespace {

using Cell = PreviewRegistry::Cell;
using Waker = PreviewRegistry::Waker;

// Starts `body` on a detached thread named `name`; false when no thread could be made.
bool start_thread(const char* name, std::function<void()> body) {
  try {
    std::thread thread([name, body = std::move(body)] {
      pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
      body();
    });
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

class HostTransport : public PreviewTransport {
 public:
  explicit HostTransport(std::function<std::shared_ptr<HostServerEntry>()> current)
      : current_(std::move(current)) {}

  std::optional<std::string> connect() override {
    try {
      auto entry = current_();
      {
        std::lock_guard guard(mutex_);
        entry_ = entry;
      }
      connect_server(*entry, /*force=*/true);
      return std::nullopt;
    } catch (const std::exception& error) {
      return core::error_message(error);  // whole: the host's text may quote a NUL
    }
  }

  // The entry's lock is only tried: a connect in progress holds it for as long as it takes. A
  // busy lock is also any call that checks the link, so then the link seen last answers; after a
  // lost link that one is dead.
  bool is_alive() override {
    const auto entry = entry_now();
    if (entry == nullptr) return false;
    std::unique_lock lock(entry->mutex, std::try_to_lock);
    if (lock.owns_lock()) seen_ = entry->connection;
    return seen_ != nullptr && seen_->alive();
  }

  TunnelEnds open_tunnel(uint16_t remote_port) override {
    const auto entry = entry_now();
    if (entry == nullptr) throw PreviewError(kLost);
    return open_tunnel_stream(*entry, remote_port);
  }

 private:
  std::shared_ptr<HostServerEntry> entry_now() {
    std::lock_guard guard(mutex_);
    return entry_;
  }

  const std::function<std::shared_ptr<HostServerEntry>()> current_;
  std::mutex mutex_;
  std::shared_ptr<HostServerEntry> entry_;  // the one the last connect used
  std::shared_ptr<Connection> seen_;        // the preview thread's own
};

bool is_loopback(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& address = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& address = reinterpret_cast<const sockaddr_in6&>(peer);
    return IN6_IS_ADDR_LOOPBACK(&address.sin6_addr);
  }
  return false;
}

bool write_all(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t wrote = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Local side to host: pieces of the socket into the upstream queue until either ends.
void run_upstream(int fd, std::shared_ptr<ChunkQueue> upstream) {
  std::vector<uint8_t> buffer(kReadPiece);
  while (true) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!upstream->push(std::vector<uint8_t>(buffer.begin(), buffer.begin() + got))) break;
  }
  ::close(fd);
  upstream->close();
}

// Host to local side: an orderly end shuts the socket down; a lost tunnel resets it.
void run_downstream(int fd, std::shared_ptr<DownstreamQueue> downstream,
                    std::shared_ptr<std::atomic<bool>> done) {
  bool orderly = false;
  while (auto item = downstream->pop()) {
    if (auto* data = std::get_if<std::vector<uint8_t>>(&*item)) {
      if (!write_all(fd, *data)) break;
      continue;
    }
    orderly = std::holds_alternative<HostClosed>(*item);
    break;
  }
  downstream->close();
  if (orderly) {
    ::shutdown(fd, SHUT_RDWR);
  } else {
    linger reset{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::shutdown(fd, SHUT_RD);
  }
  done->store(true);
  ::close(fd);
}

// Hands an accepted connection to a tunnel; any failure closes that connection only.
void serve_connection(int fd, PreviewTransport& transport, uint16_t remote_port,
                      std::vector<std::shared_ptr<std::atomic<bool>>>& live) {
  const int flags = ::fcntl(fd, F_GETFL);
  const int second = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  timeval timeout{.tv_sec = 5, .tv_usec = 0};
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0 || second < 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) < 0) {
    if (second >= 0) ::close(second);
    ::close(fd);
    return;
  }
  TunnelEnds ends;
  try {
    ends = transport.open_tunnel(remote_port);
  } catch (const PreviewError&) {
    ::close(second);
    ::close(fd);
    return;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  if (!start_thread("vesk-preview-upstream",
                    [second, up = ends.upstream] { run_upstream(second, up); })) {
    ends.upstream->close();
    ends.downstream->close();
    ::close(second);
    ::close(fd);
    return;
  }
  if (!start_thread("vesk-preview-downstream",
                    [fd, down = ends.downstream, done] { run_downstream(fd, down, done); })) {
    ends.downstream->close();
    ::shutdown(fd, SHUT_RDWR);  // ends the upstream thread, which closes the tunnel
    ::close(fd);
    return;
  }
  live.push_back(std::move(done));
}

// One accepted connection when one is pending: the socket, -1 for none, -2 for a failed listener.
int accept_one(int listener) {
  while (true) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return -1;
    return -2;
  }
}

// Whether the peer may be served: on the loopback interface, and a socket of this user.
bool peer_allowed(int fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
  return is_loopback(peer) && core::net::peer_is_this_user(fd);
}

// Serves local connections while the host stays connected; the reason it stopped.
std::string serve(int listener, PreviewTransport& transport, uint16_t remote_port,
                  const std::atomic<bool>& stop, Waker& waker) {
  std::vector<std::shared_ptr<std::atomic<bool>>> live;
  while (!stop.load()) {
    if (!transport.is_alive()) return kLost;
    std::erase_if(live, [](const auto& done) { return done->load(); });
    for (size_t i = 0; i < kAcceptsPerPass; ++i) {
      const int fd = accept_one(listener);
      if (fd == -1) break;
      if (fd == -2) return "The preview listener closed";
      if (!peer_allowed(fd) || live.size() >= kMaxPreviewConnections) {
        ::close(fd);
        continue;
      }
      serve_connection(fd, transport, remote_port, live);
    }
    waker.park(kPassPause);
  }
  return {};
}

void run_preview_tunnel(int listener, std::shared_ptr<PreviewTransport> transport,
                        uint16_t remote_port, std::shared_ptr<Cell> cell,
                        std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<Waker> waker) {
  while (!stop->load()) {
    std::string detail;
    if (auto failure = transport->connect()) {
      detail = std::move(*failure);
    } else {
      cell->set(RemotePreviewState::Ready, std::nullopt);
      detail = serve(listener, *transport, remote_port, *stop, *waker);
      if (stop->load()) break;
    }
    cell->set(RemotePreviewState::Disconnected, detail);
    const auto until = Clock::now() + kRetryAfter;
    while (!stop->load() && Clock::now() < until &&
           cell->copy().state == RemotePreviewState::Disconnected) {
      for (size_t i = 0; i < kAcceptsPerPass; ++i) {
        const int fd = accept_one(listener);
        if (fd < 0) break;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
      }
      waker->park(kRetryStep);
    }
    if (stop->load()) break;
    std::lock_guard guard(cell->mutex);
    if (cell->preview.state == RemotePreviewState::Disconnected) {
      cell->preview.state = RemotePreviewState::Connecting;
      cell->preview.detail.reset();
    }
  }
  ::close(listener);
}

// A listening socket on 127.0.0.1 at a port the system chose, and that port.
std::pair<int, uint16_t> bind_listener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    if (fd >= 0) ::close(fd);
    throw PreviewError("Could not reserve a localhost port");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    ::close(fd);
    throw PreviewError("Could not prepare the localhost port");
  }
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    throw PreviewError("Could not read the localhost port");
  }
  return {fd, ntohs(address.sin_port)};
}

void stop_entry(const PreviewRegistry::Entry& entry) {
  entry.stop->store(true);
  entry.waker->wake();
}

// Upstream chunks to the host, each under one credit; the local side's end closes the tunnel.
void run_tunnel_up(std::shared_ptr<Connection> link, uint32_t channel,
                   std::shared_ptr<CreditSlot> credits, std::shared_ptr<ChunkQueue> upstream) {
  try {
    while (auto chunk = upstream->pop()) {
      if (!credits->take(std::chrono::duration_cast<std::chrono::milliseconds>(kCreditWait))) {
        throw PreviewError("no credit");
      }
      send_retrying(*link, channel, msg::TunnelData{std::move(*chunk)});
    }
    send_retrying(*link, channel, msg::TunnelClose{});
  } catch (const std::exception&) {
    upstream->close();
    abort_stream(*link, channel);
  }
}

// Host events to the local side, each data event's credit given back once it is queued.
void run_tunnel_down(std::shared_ptr<Connection> link, uint32_t channel,
                     std::shared_ptr<EventQueue> events,
                     std::shared_ptr<DownstreamQueue> downstream) {
  Downstream outcome = TunnelLost{};
  while (auto event = events->pop()) {
    if (auto* data = std::get_if<ev::TunnelData>(&*event)) {
      if (!downstream->push(std::move(data->data))) break;
      try {
        send_retrying(*link, channel, msg::StreamCredit{});
      } catch (const ServerConnectionError&) {
        break;
      }
      continue;
    }
    if (std::holds_alternative<ev::TunnelClosed>(*event)) {
      outcome = HostClosed{};
      break;
    }
    if (std::holds_alternative<ev::TunnelError>(*event)) break;
  }
  abort_stream(*link, channel);
  // The end marker waits for room like the data before it: dropped, it would turn the host's
  // orderly close into a reset that cuts off what the writer still holds.
  downstream->push(std::move(outcome));
  downstream->close();
}

}  // namespace

std::shared_ptr<PreviewTransport> host_preview_transport(std::shared_ptr<HostServerEntry> entry) {
  return host_preview_transport([entry = std::move(entry)] { return entry; });
}

std::shared_ptr<PreviewTransport> host_preview_transport(
    std::function<std::shared_ptr<HostServerEntry>()> current_entry) {
  return std::make_shared<HostTransport>(std::move(current_entry));
}

TunnelEnds open_tunnel_stream(HostServerEntry& entry, uint16_t remote_port) {
  std::shared_ptr<Connection> link;
  auto events = std::make_shared<EventQueue>(kTunnelEvents);
  auto credits = std::make_shared<CreditSlot>(kMaxCredits);
  uint32_t channel = 0;
  try {
    link = connect_server(entry, /*force=*/false);
    channel = open_stream(*link, events, StreamMark::Never, credits);
  } catch (const ServerConnectionError& error) {
    throw PreviewError(error.message());
  }
  try {
    send_message(*link, channel, msg::TunnelOpen{remote_port});
  } catch (const ServerConnectionError&) {
    close_stream(*link, channel);
    throw PreviewError(kLost);
  }
  TunnelEnds ends{std::make_shared<ChunkQueue>(kTunnelQueue),
                  std::make_shared<DownstreamQueue>(kTunnelQueue)};
  const bool up = start_thread(
      "vesk-preview-tunnel-up",
      [link, channel, credits, up = ends.upstream] { run_tunnel_up(link, channel, credits, up); });
  const bool down = up && start_thread("vesk-preview-tunnel-down",
                                       [link, channel, events, down = ends.downstream] {
                                         run_tunnel_down(link, channel, events, down);
                                       });
  if (!down) {
    ends.upstream->close();
    abort_stream(*link, channel);
    throw PreviewError("Could not start the preview tunnel");
  }
  return ends;
}

PreviewRegistry::~PreviewRegistry() {
  std::lock_guard guard(mutex_);
  for (const auto& [id, entry] : entries_) stop_entry(entry);
  entries_.clear();
}

RemotePreview open_preview_listener(PreviewRegistry& registry, const std::string& host_id,
                                    std::shared_ptr<PreviewTransport> transport,
                                    uint16_t remote_port) {
  if (remote_port == 0) throw PreviewError("Choose a port from 1 to 65535");
  std::lock_guard guard(registry.mutex_);
  for (const auto& [id, entry] : registry.entries_) {
    std::lock_guard held(entry.cell->mutex);
    RemotePreview& preview = entry.cell->preview;
    if (preview.host_id != host_id || preview.remote_port != remote_port) continue;
    if (preview.state == RemotePreviewState::Disconnected) {
      preview.state = RemotePreviewState::Connecting;
      preview.detail.reset();
      entry.waker->wake();
    }
    return preview;
  }
  if (registry.entries_.size() >= kMaxPreviews) {
    throw PreviewError("Close a preview before opening another");
  }
  const auto [listener, local_port] = bind_listener();
  PreviewRegistry::Entry entry{std::make_shared<Cell>(), std::make_shared<std::atomic<bool>>(false),
                               std::make_shared<Waker>()};
  entry.cell->preview = RemotePreview{
      .id = core::json::Uuid::v4().to_string(),
      .host_id = host_id,
      .remote_port = remote_port,
      .local_port = local_port,
      .url = "http://127.0.0.1:" + std::to_string(local_port) + "/",
  };
  const bool started = start_thread(
      "vesk-preview", [listener = listener, transport = std::move(transport), remote_port,
                       cell = entry.cell, stop = entry.stop, waker = entry.waker] {
        run_preview_tunnel(listener, transport, remote_port, cell, stop, waker);
      });
  if (!started) {
    ::close(listener);
    throw PreviewError("Could not start the preview");
  }
  RemotePreview copy = entry.cell->copy();
  registry.entries_.emplace(copy.id, std::move(entry));
  return copy;
}

RemotePreview get_preview(PreviewRegistry& registry, const std::string& id) {
  std::lock_guard guard(registry.mutex_);
  const auto found = registry.entries_.find(id);
  if (found == registry.entries_.end()) throw PreviewError("That preview is closed");
  return found->second.cell->copy();
}

std::vector<RemotePreview> list_previews(PreviewRegistry& registry) {
  std::lock_guard guard(registry.mutex_);
  std::vector<RemotePreview> previews;
  for (const auto& [id, entry] : registry.entries_) previews.push_back(entry.cell->copy());
  return previews;
}

void stop_preview(PreviewRegistry& registry, const std::string& id) {
  std::lock_guard guard(registry.mutex_);
  const auto found = registry.entries_.find(id);
  if (found == registry.entries_.end()) return;
  stop_entry(found->second);
  registry.entries_.erase(found);
}

void stop_host_previews(PreviewRegistry& registry, const std::string& host_id) {
  std::lock_guard guard(registry.mutex_);
  std::erase_if(registry.entries_, [&](const auto& item) {
    if (item.second.cell->copy().host_id != host_id) return false;
    stop_entry(item.second);
    return true;
  });
}

RemotePreview preview_for_host(RemoteRegistry& hosts, PreviewRegistry& previews,
                               const std::string& id, const std::string& host_id) {
  hosts.get_remote_host(host_id);
  const RemotePreview preview = get_preview(previews, id);
  if (preview.host_id != host_id || preview.state != RemotePreviewState::Ready) {
    throw PreviewError("This preview is not connected to the selected host");
  }
  return preview;
}

}  // namespace vesk::desktop::remote
