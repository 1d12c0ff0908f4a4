// Relay connections mirror their relay's state: a thread "vesk-bot-relay" reads back one enabled
// relay connection every five seconds, in turn, and saves and announces what changed. `Refresh`
// and a relay `Test` apply a read-back the same way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop/bots/connections/connections.hpp"

namespace vesk::desktop::bots {

// Sets the view's state, signing version and newest 50 deliveries from the read-back; whether
// anything changed.
bool apply_readback(ConnectionView& view, const Readback& readback);

// Reads the relay connection back and stores the change, unless the stored connection changed
// since `before` was read (the newer state wins). Throws ConnectionError.
void refresh_relay_connection(BotConnections& store, const Connection& before);

// One turn of the polling: refreshes the refreshable connection at `turn` modulo their number,
// skipping one whose bot folder's marker is not its incarnation. Every failure is dropped.
// The turn counter moves only when there was a connection.
void run_polling_turn(BotConnections& store, const std::filesystem::path& bots_root,
                      uint64_t& turn);

// The polling thread; stopped and joined when destroyed.
class ConnectionPolling {
 public:
  ConnectionPolling(std::shared_ptr<BotConnections> store, std::filesystem::path bots_root);
  ~ConnectionPolling();
  ConnectionPolling(const ConnectionPolling&) = delete;
  ConnectionPolling& operator=(const ConnectionPolling&) = delete;

 private:
  void run();

  std::shared_ptr<BotConnections> store_;
  std::filesystem::path bots_root_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// Starts the polling thread; none (logged) when it cannot start.
std::unique_ptr<ConnectionPolling> start_connection_polling(std::shared_ptr<BotConnections> store,
                                                            std::filesystem::path bots_root);

}  // namespace vesk::desktop::bots
