// The open stream channels of a session: for each, the queue through which the session thread
// hands the desktop's later input to the thread that serves the channel. Passing input never
// blocks; a channel that is not open drops it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rpc/message.hpp"

namespace vesk::server {

using ChannelInput =
    std::variant<rpc::message::TerminalWrite, rpc::message::TerminalResize,
                 rpc::message::TerminalKill, rpc::message::TunnelData, rpc::message::TunnelClose>;

// An unbounded queue with one reader, the channel's thread.
class ChannelQueue {
 public:
  void push(ChannelInput input);
  // The next input; none once the queue is closed and empty.
  std::optional<ChannelInput> pop();
  enum class Wait { Input, Empty, Closed };
  // The next input within `wait` (zero: without waiting), into `out`; Closed once the queue is
  // closed and empty.
  Wait pop_for(std::chrono::milliseconds wait, ChannelInput& out);
  void close();
  // True once closed, without waiting.
  bool closed();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ChannelInput> items_;
  bool closed_ = false;
};

class ChannelTable {
 public:
  // A new queue for `channel`, closing the one it replaces.
  std::shared_ptr<ChannelQueue> open(uint32_t channel);
  void close(uint32_t channel);
  void pass(uint32_t channel, ChannelInput input);
  void close_all();

 private:
  std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<ChannelQueue>> queues_;
};

}  // namespace vesk::server
