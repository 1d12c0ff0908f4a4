// One named thread that runs posted tasks one after the other, in the order they were posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vesk::desktop::shell {

class SerialExecutor {
 public:
  explicit SerialExecutor(std::string thread_name);
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Queues a task; tasks posted after stop() are dropped.
  void post(std::function<void()> task);
  // Runs the tasks already queued, then ends the thread.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::string name_;
  std::thread thread_;
};

}  // namespace vesk::desktop::shell
