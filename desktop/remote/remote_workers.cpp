#include "desktop/remote/remote_workers.hpp"

#include <exception>
#include <utility>
#include <vector>

namespace vesk::desktop::remote {

bool WorkerStop::stopped() const {
  std::lock_guard held(mutex_);
  return stopped_;
}

bool WorkerStop::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, limit, [this] { return stopped_; });
}

void WorkerStop::signal() {
  std::lock_guard held(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

RemoteWorkers::~RemoteWorkers() {
  shut_down();
}

void RemoteWorkers::drop(Worker& worker) {
  worker.stop->signal();
  if (worker.thread.joinable()) worker.thread.detach();
}

void RemoteWorkers::start(const std::string& key, std::function<void(const WorkerStop&)> body) {
  auto stop = std::make_shared<WorkerStop>();
  std::thread thread([stop, body = std::move(body)] {
    try {
      body(*stop);
    } catch (...) {
      // A failed worker ends alone; the table and the other workers go on.
    }
  });
  std::lock_guard held(mutex_);
  if (auto found = workers_.find(key); found != workers_.end()) {
    drop(found->second);
    workers_.erase(found);
  }
  workers_.emplace(key, Worker{std::move(stop), std::move(thread)});
}

void RemoteWorkers::stop(const std::string& key) {
  std::lock_guard held(mutex_);
  const auto found = workers_.find(key);
  if (found == workers_.end()) return;
  drop(found->second);
  workers_.erase(found);
}

void RemoteWorkers::shut_down() {
  std::map<std::string, Worker> taken;
  {
    std::lock_guard held(mutex_);
    taken.swap(workers_);
  }
  for (auto& [key, worker] : taken) worker.stop->signal();
  for (auto& [key, worker] : taken) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

}  // namespace vesk::desktop::remote
