#include "desktop/shell/serial_executor.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>

namespace vesk::desktop::shell {

SerialExecutor::SerialExecutor(std::string thread_name) : name_(std::move(thread_name)) {
  thread_ = std::thread([this] { run(); });
}

SerialExecutor::~SerialExecutor() { stop(); }

void SerialExecutor::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void SerialExecutor::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void SerialExecutor::run() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "vesk: a task of %s failed: %s\n", name_.c_str(), error.what());
    }
  }
}

}  // namespace vesk::desktop::shell
