#include "core/tasks/blocking_pool.hpp"

#include <pthread.h>

#include <exception>

#include "core/error/whole_text.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/json/text.hpp"

namespace vesk::core::tasks {
std::string panic_description(BlockingPool::TaskId id, std::exception_ptr error) {
  const std::string task = "task " + std::to_string(id);
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return task + " panicked with message " +
           json::text::debug_quoted(fs::to_lossy_utf8(core::error_message(e)));
  } catch (...) {
    return task + " panicked";
  }
}

std::string cancel_description(BlockingPool::TaskId id) {
  return "task " + std::to_string(id) + " was cancelled";
}

BlockingPool::BlockingPool() : BlockingPool(Options{}) {}

BlockingPool::BlockingPool(Options options) : options_(std::move(options)) {}

BlockingPool::~BlockingPool() {
  shutdown();
}

BlockingPool::TaskId BlockingPool::next_task_id() {
  std::lock_guard lock(mutex_);
  return ++last_id_;
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

BlockingPool::TaskId BlockingPool::spawn(std::function<void()> body, OnFailure on_failure) {
  std::unique_lock lock(mutex_);
  const TaskId id = ++last_id_;
  if (stopping_) {
    lock.unlock();
    if (on_failure) on_failure(cancel_description(id));
    return id;
  }
  for (auto& t : retired_) t.join();
  retired_.clear();
  queue_.push_back(Task{id, std::move(body), std::move(on_failure)});
  if (queue_.size() <= idle_ || threads_.size() >= options_.max_threads) {
    wake_.notify_one();
  } else {
    std::thread worker([this] { work(); });
    const auto key = worker.get_id();
    threads_.emplace(key, std::move(worker));
  }
  return id;
}

void BlockingPool::run(Task& task) {
  try {
    task.body();
  } catch (...) {
    if (task.on_failure) task.on_failure(panic_description(task.id, std::current_exception()));
  }
}

void BlockingPool::work() {
  pthread_setname_np(pthread_self(), options_.thread_name.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  while (true) {
    if (!queue_.empty()) {
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        run(task);
      } catch (...) {
        // A failure handler that throws must not take the thread down with it.
      }
      task = Task{};
      lock.lock();
      continue;
    }
    if (stopping_) return;
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, options_.keep_alive, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woken) break;
  }
  // Retire: hand this thread's handle over so the next spawn or the shutdown joins it.
  auto self = threads_.find(std::this_thread::get_id());
  retired_.push_back(std::move(self->second));
  threads_.erase(self);
}

void BlockingPool::shutdown() {
  std::deque<Task> cancelled;
  std::vector<std::thread> to_join;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    cancelled.swap(queue_);
  }
  wake_.notify_all();
  for (auto& task : cancelled) {
    try {
      if (task.on_failure) task.on_failure(cancel_description(task.id));
    } catch (...) {
    }
  }
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, t] : threads_) to_join.push_back(std::move(t));
    threads_.clear();
    for (auto& t : retired_) to_join.push_back(std::move(t));
    retired_.clear();
  }
  for (auto& t : to_join) {
    if (t.joinable()) t.join();
  }
}

}  // namespace vesk::core::tasks
