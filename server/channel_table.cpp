#include "server/channel_table.hpp"

namespace vesk::server {

void ChannelQueue::push(ChannelInput input) {
  std::lock_guard guard(mutex_);
  if (closed_) return;
  items_.push_back(std::move(input));
  ready_.notify_one();
}

std::optional<ChannelInput> ChannelQueue::pop() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
  if (items_.empty()) return std::nullopt;
  ChannelInput next = std::move(items_.front());
  items_.pop_front();
  return next;
}

ChannelQueue::Wait ChannelQueue::pop_for(std::chrono::milliseconds wait, ChannelInput& out) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [&] { return closed_ || !items_.empty(); });
  if (items_.empty()) return closed_ ? Wait::Closed : Wait::Empty;
  out = std::move(items_.front());
  items_.pop_front();
  return Wait::Input;
}

void ChannelQueue::close() {
  std::lock_guard guard(mutex_);
  closed_ = true;
  ready_.notify_all();
}

bool ChannelQueue::closed() {
  std::lock_guard guard(mutex_);
  return closed_;
}

std::shared_ptr<ChannelQueue> ChannelTable::open(uint32_t channel) {
  auto queue = std::make_shared<ChannelQueue>();
  std::lock_guard guard(mutex_);
  auto& slot = queues_[channel];
  if (slot) slot->close();
  slot = queue;
  return queue;
}

void ChannelTable::close(uint32_t channel) {
  std::lock_guard guard(mutex_);
  if (auto found = queues_.find(channel); found != queues_.end()) {
    found->second->close();
    queues_.erase(found);
  }
}

void ChannelTable::pass(uint32_t channel, ChannelInput input) {
  std::lock_guard guard(mutex_);
  if (auto found = queues_.find(channel); found != queues_.end()) {
    found->second->push(std::move(input));
  }
}

void ChannelTable::close_all() {
  std::lock_guard guard(mutex_);
  for (auto& [channel, queue] : queues_) queue->close();
  queues_.clear();
}

}  // namespace vesk::server
