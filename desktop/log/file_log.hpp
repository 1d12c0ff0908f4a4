// The desktop program's file log: <home>/logs/vesk.log, moved aside to vesk.1.log at start when it
// has grown past 5 MiB, then appended to. Keeps Error, Warn and Info records, one line each.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "desktop/log/log.hpp"

namespace vesk::desktop::log {

// A file larger than this at start is rotated; a file of exactly this size is kept.
inline constexpr std::uintmax_t kRotateAboveBytes = 5'242'880;

// The file-system error that stopped the log, in the system's words.
class LogError : public std::runtime_error {
 public:
  enum class Kind { CreateFolder, Rotate, Open };
  LogError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// "2026-01-02T03:04:05.678Z WARN  vesk_ide_lib: x\n": UTC time with milliseconds, the level padded
// to five characters, the target, a colon and the message.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when);

class FileLogger final : public Logger {
 public:
  explicit FileLogger(int fd);
  ~FileLogger() override;
  FileLogger(const FileLogger&) = delete;
  FileLogger& operator=(const FileLogger&) = delete;

  bool enabled(Level level) const override;
  void write(Level level, std::string_view target, std::string_view message) override;
  void flush() override {}

 private:
  std::mutex mutex_;
  int fd_;
};

// Creates <home>/logs (0700, with any missing parent), rotates an oversized vesk.log and opens
// vesk.log for appending (created 0600).
std::unique_ptr<FileLogger> open_log_file(const std::filesystem::path& home);

// open_log_file, then installs the logger process-wide with the maximum level Info. When a logger
// is installed already, the new one is dropped and nothing changes.
void init_logging(const std::filesystem::path& home);

}  // namespace vesk::desktop::log
