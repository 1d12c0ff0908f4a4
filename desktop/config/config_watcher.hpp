// The `config-watcher` thread: notices edits of `config.json` made outside the program.
//
// It watches the file's folder with inotify and also checks the file's last-write time and size
// once a second (the folder may not exist yet, or inotify may be unavailable). On a change it
// reloads the store and hands the new snapshot to `on_change`; a failure there is dropped.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "desktop/config/config_store.hpp"

namespace vesk::desktop::config {

class ConfigWatcher {
 public:
  using OnChange = std::function<void(const ConfigSnapshot&)>;

  // Starts the thread; nothing when it cannot be started (outside edits are then seen at the
  // next save or start). The store must outlive the watcher.
  static std::unique_ptr<ConfigWatcher> start(ConfigStore& store, OnChange on_change);

  ConfigWatcher(const ConfigWatcher&) = delete;
  ConfigWatcher& operator=(const ConfigWatcher&) = delete;
  // Stops and joins the thread.
  ~ConfigWatcher();

 private:
  ConfigWatcher(ConfigStore& store, OnChange on_change, int stop_fd);
  void run();

  ConfigStore& store_;
  OnChange on_change_;
  int stop_fd_;  // an eventfd that wakes the thread to stop
  std::thread thread_;
};

}  // namespace vesk::desktop::config
