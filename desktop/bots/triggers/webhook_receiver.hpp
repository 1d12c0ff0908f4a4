// The local webhook receiver of direct webhooks: HTTP on 127.0.0.1 at one port, served from its
// own thread "vesk-webhook-receiver" with its own run time and a blocking pool of 4 threads for
// the deliveries. Dropping the handle stops it: the accept loop ends, the thread is joined, the
// deliveries under way finish, and the port is free again.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/tasks/blocking_pool.hpp"
#include "desktop/bots/triggers/webhook_deliveries.hpp"
#include "desktop/bots/triggers/webhook_listener.hpp"

namespace vesk::desktop::bots {

struct WebhookReceiverOptions {
  WebhookLimits limits;
  uint32_t delivery_slots = 4;
  uint32_t blocking_threads = 4;
  std::function<int64_t()> clock;  // seconds since the Unix epoch; the system clock when empty
  std::chrono::milliseconds ready_wait{2000};
};

class WebhookReceiver {
 public:
  WebhookReceiver(const WebhookReceiver&) = delete;
  WebhookReceiver& operator=(const WebhookReceiver&) = delete;
  ~WebhookReceiver();

  uint16_t port() const { return port_; }
  // True until the accept loop has ended, for any reason.
  bool is_running() const;

 private:
  friend std::unique_ptr<WebhookReceiver> start_webhook_receiver(std::weak_ptr<WebhookDeliveries>,
                                                                 uint16_t, WebhookReceiverOptions);
  explicit WebhookReceiver(uint32_t blocking_threads);
  void stop();

  core::tasks::BlockingPool pool_;
  boost::asio::io_context io_;
  std::shared_ptr<WebhookListener> listener_;
  std::thread thread_;
  uint16_t port_ = 0;
};

// Binds 127.0.0.1 at `port` (0: any free port) and starts the receiver's thread, waiting for it
// at most `ready_wait`. The deliveries are held weakly. Any failure throws ipc::AppError with
// "Could not start the webhook receiver. Check its local port.".
std::unique_ptr<WebhookReceiver> start_webhook_receiver(std::weak_ptr<WebhookDeliveries> deliveries,
                                                        uint16_t port,
                                                        WebhookReceiverOptions options = {});

// The program's one receiver slot: at most one receiver runs, started on demand.
class WebhookReceiverSlot {
 public:
  using Starter = std::function<std::unique_ptr<WebhookReceiver>(uint16_t port)>;

  // The port of the receiver while it runs; otherwise reads the port setting, calls `prepare`
  // (the direct-source index is rebuilt from the stored connections) and starts a new receiver
  // with `start`, which replaces the previous one. Errors of any step are thrown unchanged; two
  // callers never start two receivers.
  uint16_t ensure(const std::function<void()>& prepare, const Starter& start);
  // The port of the receiver while it runs; none when there is none or it has ended.
  std::optional<uint16_t> running_port() const;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<WebhookReceiver> receiver_;
};

}  // namespace vesk::desktop::bots
