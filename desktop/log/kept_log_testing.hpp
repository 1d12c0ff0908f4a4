// For tests: a logger that keeps every record of the test binary as "<LEVEL> <target> <message>",
// installed process-wide by its first use.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/log/log.hpp"

namespace vesk::desktop::log {

class KeptLog final : public Logger {
 public:
  // The installed logger; installs it on the first call.
  static KeptLog& installed() {
    static KeptLog* kept = [] {
      auto logger = std::make_unique<KeptLog>();
      KeptLog* raw = logger.get();
      install(std::move(logger));
      set_max_level(Level::Debug);
      return raw;
    }();
    return *kept;
  }
  bool enabled(Level) const override { return true; }
  void write(Level level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(level_name(level)) + " " + std::string(target) + " " +
                     std::string(message));
  }
  void flush() override {}
  bool holds(std::string_view line) const {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vesk::desktop::log
