#include "desktop/log/log.hpp"

#include <atomic>

namespace vesk::desktop::log {
namespace {

// The installed logger lives until the process ends; it is never deleted, so a writer on another
// thread can never see it go away.
std::atomic<Logger*> installed{nullptr};
// 0 means nothing passes.
std::atomic<int> max_level{0};

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

bool install(std::unique_ptr<Logger> logger) {
  Logger* expected = nullptr;
  if (!installed.compare_exchange_strong(expected, logger.get())) return false;
  logger.release();
  return true;
}

void set_max_level(Level level) {
  max_level.store(static_cast<int>(level));
}

bool passes(Level level) {
  return static_cast<int>(level) <= max_level.load();
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!passes(level)) return;
  Logger* logger = installed.load(std::memory_order_acquire);
  if (logger == nullptr || !logger->enabled(level)) return;
  try {
    logger->write(level, target, message);
  } catch (...) {
    // Logging never stops the program, and one failed record never stops the records after it.
  }
}

}  // namespace vesk::desktop::log
