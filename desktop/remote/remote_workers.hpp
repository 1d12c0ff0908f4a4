// The remote state's background workers, by key: each runs on a thread of its own and looks at its
// stop signal, which it can also wait on (a stop cuts the wait short). Stopping one worker lets its
// thread finish on its own; the program's exit signals every worker before it waits for any.
//
//   workers.start("probe:" + host_id, [](const WorkerStop& stop) {
//     while (!stop.wait_for(2s)) try_again();
//   });
//   workers.stop("probe:" + host_id);   // returns at once
//   workers.shut_down();                // signals all, then waits for all
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vesk::desktop::remote {

// A worker's stop signal, shared by the table and the worker's thread.
class WorkerStop {
 public:
  bool stopped() const;
  // Waits up to `limit`; true once the worker is told to stop.
  bool wait_for(std::chrono::milliseconds limit) const;
  void signal();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopped_ = false;
};

class RemoteWorkers {
 public:
  RemoteWorkers() = default;
  RemoteWorkers(const RemoteWorkers&) = delete;
  RemoteWorkers& operator=(const RemoteWorkers&) = delete;
  // Shuts down: shut_down.
  ~RemoteWorkers();

  // Runs `body` on a new thread under `key`; a worker already under the key is stopped first. An
  // exception that escapes `body` ends only its worker. Throws std::system_error when no thread
  // can be started.
  void start(const std::string& key, std::function<void(const WorkerStop&)> body);
  // Takes the worker out of the table and signals it without waiting for it; an unknown key is
  // no error.
  void stop(const std::string& key);
  // Takes every worker out, signals each in ascending key order, then waits for each in the same
  // order.
  void shut_down();

 private:
  struct Worker {
    std::shared_ptr<WorkerStop> stop;
    std::thread thread;
  };
  static void drop(Worker& worker);

  std::mutex mutex_;
  std::map<std::string, Worker> workers_;
};

}  // namespace vesk::desktop::remote
