#include "desktop/log/file_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "core/fs/private_folder.hpp"

namespace vesk::desktop::log {
namespace fs = std::filesystem;

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<milliseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(since_epoch / 1000);
  const int millis = static_cast<int>(since_epoch % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  std::string line = stamp;
  const std::string_view name = level_name(level);
  line += name;
  line.append(name.size() < 5 ? 5 - name.size() : 0, ' ');
  line += ' ';
  line += target;
  line += ": ";
  line += message;
  line += '\n';
  return line;
}

FileLogger::FileLogger(int fd) : fd_(fd) {}

FileLogger::~FileLogger() {
  ::close(fd_);
}

bool FileLogger::enabled(Level level) const {
  return level == Level::Error || level == Level::Warn || level == Level::Info;
}

void FileLogger::write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  const std::string line = format_line(level, target, message, std::chrono::system_clock::now());
  std::lock_guard lock(mutex_);
  // One write of the finished line; a short write is completed, any error drops the line.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

std::unique_ptr<FileLogger> open_log_file(const fs::path& home) {
  const fs::path folder = home / "logs";
  try {
    core::fs::create_private_folders(folder);
  } catch (const std::system_error& e) {
    throw LogError(LogError::Kind::CreateFolder, e.code().message());
  }
  std::error_code ec;
  const fs::path file = folder / "vesk.log";
  const auto size = fs::file_size(file, ec);
  if (!ec && size > kRotateAboveBytes) {
    const fs::path rotated = folder / "vesk.1.log";
    fs::rename(file, rotated, ec);
    if (ec) throw LogError(LogError::Kind::Rotate, ec.message());
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw LogError(LogError::Kind::Open, std::system_category().message(errno));
  }
  return std::make_unique<FileLogger>(fd);
}

void init_logging(const fs::path& home) {
  if (install(open_log_file(home))) set_max_level(Level::Info);
}

}  // namespace vesk::desktop::log
