// Test helpers of the webhook receiver: raw connections to it and deliveries kept in memory.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/bots/triggers/webhook_deliveries.hpp"

namespace vesk::desktop::bots::testing {

// One TCP connection to 127.0.0.1, written and read as raw bytes.
class RawConnection {
 public:
  explicit RawConnection(uint16_t port) : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  }
  void send(std::string_view bytes) {
    boost::system::error_code ignored;
    boost::asio::write(socket_, boost::asio::buffer(bytes), ignored);
  }
  // Everything the server sends until it closes (within a generous wait); `closed` tells
  // whether it closed.
  std::string read_to_end(bool* closed = nullptr) {
    std::string got;
    for (;;) {
      pollfd polled{socket_.native_handle(), POLLIN, 0};
      if (::poll(&polled, 1, 20'000) != 1) break;
      char chunk[4096];
      const ssize_t read = ::recv(socket_.native_handle(), chunk, sizeof chunk, 0);
      if (read <= 0) {
        if (closed) *closed = true;
        return got;
      }
      got.append(chunk, static_cast<size_t>(read));
    }
    if (closed) *closed = false;
    return got;
  }
  void shutdown_send() { ::shutdown(socket_.native_handle(), SHUT_WR); }
  void close() { socket_.close(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
};

// The status code of a raw answer; 0 when there was none.
inline unsigned status_of(std::string_view answer) {
  if (!answer.starts_with("HTTP/1.")) return 0;
  return static_cast<unsigned>(std::stoul(std::string(answer.substr(9, 3))));
}

// The lower-case header block of an answer, for finding a header in it.
inline std::string lower_head(std::string_view answer) {
  std::string head(answer.substr(0, answer.find("\r\n\r\n")));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head;
}

// Sends one request and reads its answer to the end.
inline std::string send_request(uint16_t port, std::string_view request) {
  RawConnection connection(port);
  connection.send(request);
  return connection.read_to_end();
}

// Direct sources and deliveries in memory. Deliveries may be held at a gate until released.
class MemoryDeliveries : public WebhookDeliveries {
 public:
  void add_source(const std::string& id, std::string secret, std::optional<uint8_t> version) {
    std::lock_guard lock(mutex_);
    sources_[id] = {std::make_shared<const std::string>(std::move(secret)), version};
  }
  std::optional<DirectSource> lookup_direct_source(std::string_view id) override {
    std::lock_guard lock(mutex_);
    const auto found = sources_.find(std::string(id));
    if (found == sources_.end()) return std::nullopt;
    return found->second;
  }
  unsigned deliver(const DirectDelivery& delivery) override {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    delivered_.push_back(delivery);
    return status_;
  }
  void set_status(unsigned status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until `count` deliveries have reached `deliver` (false when they did not in 30 s).
  bool wait_for_arrivals(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= count; });
  }
  std::vector<DirectDelivery> delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, DirectSource> sources_;
  std::vector<DirectDelivery> delivered_;
  unsigned status_ = 202;
  bool held_ = false;
  int arrived_ = 0;
};

}  // namespace vesk::desktop::bots::testing
