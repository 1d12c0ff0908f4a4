// The blocking pool: named threads that run command bodies and other work that blocks (files, the
// database, git, child processes, network calls with a blocking client). A thread is started
// whenever no idle one can take a task, up to a cap, and an idle thread retires after a while, so
// long bodies never hold up each other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk::core::tasks {

class BlockingPool {
 public:
  using TaskId = std::uint64_t;
  // Called when a body did not run to its end, with the failure in words: "task 7 was cancelled",
  // "task 7 panicked with message \"...\"" or "task 7 panicked".
  using OnFailure = std::function<void(const std::string& failure)>;

  struct Options {
    std::size_t max_threads = 512;
    std::chrono::milliseconds keep_alive{10'000};
    std::string thread_name = "vesk-blocking";  // at most 15 bytes
  };

  BlockingPool();
  explicit BlockingPool(Options options);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `body`; never runs it inline. After shutdown the task is cancelled at once.
  TaskId spawn(std::function<void()> body, OnFailure on_failure);

  // Refuses new tasks, cancels the queued ones and waits for the running ones to end.
  void shutdown();

  // A fresh identifier for work that fails outside the pool but is reported the same way.
  TaskId next_task_id();

  std::size_t thread_count() const;

 private:
  struct Task {
    TaskId id;
    std::function<void()> body;
    OnFailure on_failure;
  };

  void work();
  static void run(Task& task);

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> retired_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  TaskId last_id_ = 0;
};

// The words for a body that stopped with an exception, as the pool reports it.
std::string panic_description(BlockingPool::TaskId id, std::exception_ptr error);
std::string cancel_description(BlockingPool::TaskId id);

}  // namespace vesk::core::tasks
