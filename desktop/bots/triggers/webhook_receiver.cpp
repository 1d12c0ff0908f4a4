#include "desktop/bots/triggers/webhook_receiver.hpp"

#include <pthread.h>

#include <boost/system/system_error.hpp>
#include <future>
#include <string>

#include "desktop/bots/triggers/webhook_receiver_port.hpp"
#include "desktop/bots/triggers/webhook_request.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

ipc::AppError start_failed() {
  return ipc::AppError::change_refused(std::string(kReceiverStartFailed));
}

core::tasks::BlockingPool::Options pool_options(uint32_t threads) {
  core::tasks::BlockingPool::Options options;
  options.max_threads = threads;
  options.thread_name = "vesk-webhook-wk";
  return options;
}

}  // namespace

WebhookReceiver::WebhookReceiver(uint32_t blocking_threads)
    : pool_(pool_options(blocking_threads)) {}

WebhookReceiver::~WebhookReceiver() {
  stop();
}

void WebhookReceiver::stop() {
  if (listener_) listener_->stop();
  io_.stop();
  if (thread_.joinable()) thread_.join();
  // Deliveries under way finish; their answers find the run time stopped and are dropped.
  pool_.shutdown();
  listener_.reset();
}

bool WebhookReceiver::is_running() const {
  return listener_ && listener_->running() && !io_.stopped();
}

std::unique_ptr<WebhookReceiver> start_webhook_receiver(std::weak_ptr<WebhookDeliveries> deliveries,
                                                        uint16_t port,
                                                        WebhookReceiverOptions options) {
  std::unique_ptr<WebhookReceiver> receiver(new WebhookReceiver(options.blocking_threads));
  auto context = std::make_shared<WebhookReceiverContext>();
  context->deliveries = std::move(deliveries);
  context->delivery_slots = std::make_shared<core::net::ConnectionSlots>(options.delivery_slots, 0);
  context->pool = &receiver->pool_;
  context->clock = options.clock ? options.clock : webhook_clock_now;
  try {
    receiver->listener_ = std::make_shared<WebhookListener>(
        receiver->io_, port, options.limits, [context](std::shared_ptr<WebhookExchange> exchange) {
          handle_webhook_request(std::move(exchange), context);
        });
  } catch (const boost::system::system_error&) {
    throw start_failed();
  }
  receiver->port_ = receiver->listener_->port();

  std::promise<void> ready;
  auto ready_future = ready.get_future();
  try {
    receiver->thread_ = std::thread([raw = receiver.get(), ready = std::move(ready)]() mutable {
      ::pthread_setname_np(::pthread_self(), "vesk-webhook-re");  // "vesk-webhook-receiver"
      auto guard = boost::asio::make_work_guard(raw->io_);
      raw->listener_->start();
      ready.set_value();
      raw->io_.run();
    });
  } catch (const std::system_error&) {
    throw start_failed();
  }
  if (ready_future.wait_for(options.ready_wait) != std::future_status::ready) {
    receiver.reset();  // stops and joins a thread that became ready too late
    throw start_failed();
  }
  return receiver;
}

uint16_t WebhookReceiverSlot::ensure(const std::function<void()>& prepare, const Starter& start) {
  const uint16_t port = webhook_receiver_port();
  std::lock_guard lock(mutex_);
  if (receiver_ && receiver_->is_running()) return receiver_->port();
  prepare();
  receiver_.reset();  // a previous receiver that ended frees its thread and port first
  receiver_ = start(port);
  return receiver_->port();
}

std::optional<uint16_t> WebhookReceiverSlot::running_port() const {
  std::lock_guard lock(mutex_);
  if (receiver_ && receiver_->is_running()) return receiver_->port();
  return std::nullopt;
}

}  // namespace vesk::desktop::bots
